#include "batch/progress_outlets.h"

#include "progress/helper_thread.h"

namespace batch {

bool ReporterOutlet::written(std::uint64_t bytes) {
    reporter_.doneBytes += bytes;
    return reporter_.update(false);
}

bool ReporterOutlet::beforeWait() { return reporter_.beforeWait(); }

BOOL WindowProgress::wait(const std::function<BOOL()>& call, std::uint64_t bytes) {
    return progress::runWhilePumping(
        [](void* context) -> BOOL { return (*static_cast<const std::function<BOOL()>*>(context))(); },
        const_cast<std::function<BOOL()>*>(&call), bytes);
}

void HostCallbackProgress::fileBegins(std::uint64_t totalBytes) {
    reporter_.totalBytes = totalBytes;
    reporter_.doneBytes = 0;
}

}  // namespace batch
