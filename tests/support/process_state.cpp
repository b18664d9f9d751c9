#include "tests/support/process_state.h"

#include "batch/session.h"
#include "common/host_interface.h"
#include "progress/window.h"

namespace testing_support {

void resetProcessState() {
    batch::eraseSession = {};
    progress::closeProgressWindow();
    common::hostCallbacks = {};
}

}  // namespace testing_support
