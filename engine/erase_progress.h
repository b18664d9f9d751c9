#pragma once
// What the engine tells whoever shows an erase's progress, and what it learns
// back: the engine's own seam, so that it knows nothing of windows or of the
// host's callback. The batch implements it once for its progress window and
// once for the host's progress callback.

#include <windows.h>

#include <cstdint>
#include <functional>

namespace engine {

class EraseProgress {
public:
    // A file's overwrite begins and will write totalBytes. A run that counted
    // its total beforehand ignores it; a single file shows its own.
    virtual void fileBegins(std::uint64_t totalBytes) = 0;
    // bytes more have been written (0: none, but a wait just ended). True:
    // stop at once (the file is then finished without writing more).
    [[nodiscard]] virtual bool written(std::uint64_t bytes) = 0;
    // Right before a call that may keep the drive busy for a while (a flush,
    // a slice of a truncation): whoever waits for the erase is served now, so
    // that it waits for that call alone. Answers as written does.
    [[nodiscard]] virtual bool beforeWait() = 0;
    // Runs such a call and gives its result, its error left in GetLastError.
    // The call uses a handle nothing else uses meanwhile, so it may run on
    // another thread while this one keeps a window alive. bytes: how much the
    // call acts on (what it flushes or cuts off), 0 when not known; a call on
    // few bytes is quick and not worth another thread.
    virtual BOOL wait(const std::function<BOOL()>& call, std::uint64_t bytes) {
        (void)bytes;
        return call();
    }

protected:
    ~EraseProgress() = default;
};

}  // namespace engine
