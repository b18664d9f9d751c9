#include "common/clock.h"

namespace common {

ULONGLONG WINAPI preciseTickCount() {
    static const LONGLONG ticksPerSecond = [] {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }();
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // In two steps: counter * 1000 would overflow after about 30 years of a
    // 10 MHz counter, the whole seconds first keep every digit.
    const LONGLONG seconds = counter.QuadPart / ticksPerSecond;
    const LONGLONG rest = counter.QuadPart % ticksPerSecond;
    return static_cast<ULONGLONG>(seconds * 1000 + rest * 1000 / ticksPerSecond);
}

}  // namespace common
