/*
 * Builds failures with their sentence already filled in; a caller may still replace it.
 */
#include "engine/failure.h"

#include "common/system_text.h"

namespace engine {

// Takes the code as an argument, since calls in between can overwrite GetLastError.
Failure systemFailure(FileEraseResult result, DWORD code) { return {result, code, common::systemErrorText(code)}; }

Failure refusal(FileEraseResult result, std::wstring reason) { return {result, ERROR_SUCCESS, std::move(reason)}; }

}  // namespace engine
