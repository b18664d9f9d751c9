#include "engine/seam.h"

namespace engine::seam {

Calls calls;

void restoreDefaults() noexcept { calls = Calls{}; }

}  // namespace engine::seam
