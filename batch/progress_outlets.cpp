#include "batch/progress_outlets.h"

namespace batch {

bool WindowProgress::written(std::uint64_t bytes) {
    reporter_.doneBytes += bytes;
    return reporter_.update(false);
}

bool WindowProgress::beforeWait() { return reporter_.beforeWait(); }

BOOL WindowProgress::wait(const std::function<BOOL()>& call, std::uint64_t bytes) {
    return reporter_.wait(call, bytes);
}

void HostCallbackProgress::fileBegins(std::uint64_t totalBytes) {
    reporter_.totalBytes = totalBytes;
    reporter_.doneBytes = 0;
}

bool HostCallbackProgress::written(std::uint64_t bytes) {
    reporter_.doneBytes += bytes;
    return reporter_.update(false);
}

bool HostCallbackProgress::beforeWait() { return reporter_.beforeWait(); }

}  // namespace batch
