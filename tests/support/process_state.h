#pragma once
// What the plugin keeps between the host's calls, put back as a fresh
// process has it, so that no case sees what another left behind.

namespace testing_support {

// No erase under way and no Move collected (the erase session), the progress
// window closed, and the host's initialisation undone. The clock is left as
// it is: a FakeClock puts back the real one itself when it goes.
void resetProcessState();

}  // namespace testing_support
