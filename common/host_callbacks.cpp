#include "common/host_interface.h"

namespace common {

HostCallbacks hostCallbacks;

}  // namespace common
