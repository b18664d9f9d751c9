#pragma once
// What a capture records for one path met on its own, for the tests that
// compare an identity with the one the object has now.

#include <string_view>

#include "engine/identity.h"

namespace testing_support {

inline engine::FileIdentity identityOf(std::wstring_view path) {
    engine::FoldersMet met;
    return engine::captureIdentity(path, met);
}

}  // namespace testing_support
