#pragma once
// The engine's one failure type, from the lowest step that can fail up to the
// batch's tally: what failed (as the host is told), the system's code when a
// system call failed, and the sentence the user reads.

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "engine/erase_result.h"

namespace engine {

struct Failure {
    FileEraseResult result = FileEraseResult::WriteFailed;
    // The system's code; ERROR_SUCCESS where the engine itself refused.
    DWORD code = ERROR_SUCCESS;
    std::wstring reason;
};

// A system call failed with code: the reason is the system's text for it.
[[nodiscard]] Failure systemFailure(FileEraseResult result, DWORD code);
// The engine refused, for the reason given.
[[nodiscard]] Failure refusal(FileEraseResult result, std::wstring reason);

// A value, or the failure that kept it from being had.
template <typename T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : value_(std::move(value)) {}  // implicit: a value converts
    Outcome(Failure failure) : failure_(std::move(failure)) {}  // and so does a failure
    explicit operator bool() const noexcept { return value_.has_value(); }
    T& operator*() noexcept { return *value_; }
    T* operator->() noexcept { return &*value_; }
    // Valid when there is no value.
    const Failure& failure() const noexcept { return failure_; }
    Failure& failure() noexcept { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};

// A step that gives nothing back: done, or the failure.
template <>
class [[nodiscard]] Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure) : failed_(true), failure_(std::move(failure)) {}  // implicit: a failure converts
    explicit operator bool() const noexcept { return !failed_; }
    const Failure& failure() const noexcept { return failure_; }
    Failure& failure() noexcept { return failure_; }

private:
    bool failed_ = false;
    Failure failure_;
};

}  // namespace engine
