#pragma once
// What the plugin keeps between the host's calls, put back as a fresh
// process has it, so that no case sees what another left behind. Everything
// of a run (its window, helper thread, clock and stop) goes with the run a
// test builds.

namespace testing_support {

// No erase under way and no Move collected (the erase session), and the
// host's initialisation undone.
void resetProcessState();

}  // namespace testing_support
