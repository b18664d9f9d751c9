#pragma once
// One move-only owner for every kind of system handle the plugin holds. Each
// kind names its own empty value, because the platform uses both null and
// INVALID_HANDLE_VALUE for "no handle".

#include <windows.h>

namespace common {

template <typename Traits>
class UniqueHandle {
public:
    using pointer = typename Traits::pointer;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(pointer value) noexcept : value_(value) {}
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::empty(); }

    // Gives up ownership without closing.
    pointer release() noexcept {
        pointer value = value_;
        value_ = Traits::empty();
        return value;
    }

    // Closes the held handle (if any) and takes the new one. The caller's
    // GetLastError survives, so a failure code read after cleanup is the
    // code of the call that failed, not of the close.
    void reset(pointer value = Traits::empty()) noexcept {
        if (value_ != Traits::empty()) {
            const DWORD saved = GetLastError();
            Traits::close(value_);
            SetLastError(saved);
        }
        value_ = value;
    }

private:
    pointer value_ = Traits::empty();
};

struct FileHandleTraits {
    using pointer = HANDLE;
    static pointer empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) noexcept { CloseHandle(h); }
};

// Threads and events: their creators answer null on failure, not
// INVALID_HANDLE_VALUE.
struct KernelObjectTraits {
    using pointer = HANDLE;
    static pointer empty() noexcept { return nullptr; }
    static void close(pointer h) noexcept { CloseHandle(h); }
};

struct FindHandleTraits {
    using pointer = HANDLE;
    static pointer empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) noexcept { FindClose(h); }
};

// A search of the system's volumes has its own closer.
struct VolumeFindHandleTraits {
    using pointer = HANDLE;
    static pointer empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) noexcept { FindVolumeClose(h); }
};

struct WindowHandleTraits {
    using pointer = HWND;
    static pointer empty() noexcept { return nullptr; }
    static void close(pointer h) noexcept { DestroyWindow(h); }
};

struct FontHandleTraits {
    using pointer = HFONT;
    static pointer empty() noexcept { return nullptr; }
    static void close(pointer h) noexcept { DeleteObject(h); }
};

struct LocalMemoryTraits {
    using pointer = HLOCAL;
    static pointer empty() noexcept { return nullptr; }
    static void close(pointer h) noexcept { LocalFree(h); }
};

using UniqueFile = UniqueHandle<FileHandleTraits>;
using UniqueKernelObject = UniqueHandle<KernelObjectTraits>;
using UniqueFind = UniqueHandle<FindHandleTraits>;
using UniqueVolumeFind = UniqueHandle<VolumeFindHandleTraits>;
using UniqueWindow = UniqueHandle<WindowHandleTraits>;
using UniqueFont = UniqueHandle<FontHandleTraits>;
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

}  // namespace common
