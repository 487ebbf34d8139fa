// The public values of the build-time configuration (cmake/OrvaneConfig.cmake).
#include "config/host_context.h"

#ifndef ORVANE_BACKEND_URL
#error "ORVANE_BACKEND_URL must come from the build configuration"
#endif
#ifndef ORVANE_UPDATER_PUBKEY
#error "ORVANE_UPDATER_PUBKEY must come from the build configuration"
#endif

namespace orvane::host::config {

BackendSettings built_in_backend() { return {ORVANE_BACKEND_URL, ORVANE_UPDATER_PUBKEY}; }

}  // namespace orvane::host::config
