#pragma once

#include <windows.h>

#include <functional>

#include "common/handle.h"

namespace testing_support {

// A message-only window of this thread, of a class registered on first use
// (a class registered already is kept as it is). userData lands in
// GWLP_USERDATA before any posted message can reach the procedure.
common::UniqueWindow messageWindow(const wchar_t* className, WNDPROC procedure, void* userData = nullptr);

// Calls onSent with every message sent to a window of this thread while it
// lives, before the window handles it: a status line's new text, a bar's new
// position, as the code under test sets them. Watches may overlap; each sees
// every message.
class SentMessageWatch {
public:
    explicit SentMessageWatch(std::function<void(const CWPSTRUCT&)> onSent);
    ~SentMessageWatch();
    SentMessageWatch(const SentMessageWatch&) = delete;
    SentMessageWatch& operator=(const SentMessageWatch&) = delete;

private:
    std::function<void(const CWPSTRUCT&)> onSent_;
};

}  // namespace testing_support
