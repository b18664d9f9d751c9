#pragma once

#include <windows.h>

#include "common/handle.h"

namespace testing_support {

// A message-only window of this thread, of a class registered on first use
// (a class registered already is kept as it is). userData lands in
// GWLP_USERDATA before any posted message can reach the procedure.
common::UniqueWindow messageWindow(const wchar_t* className, WNDPROC procedure, void* userData = nullptr);

}  // namespace testing_support
