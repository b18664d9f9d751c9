/*
 * Overwrites the global erase session and host callbacks with default ones.
 */
#include "tests/support/process_state.h"

#include "batch/session.h"
#include "common/host_interface.h"

namespace testing_support {

void resetProcessState() {
    batch::eraseSession = {};
    common::hostCallbacks = {};
}

}  // namespace testing_support
