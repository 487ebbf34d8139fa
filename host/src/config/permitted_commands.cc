#include "config/permitted_commands.h"

namespace orvane::host::config {

PermittedCommands build_permitted_commands() { return {}; }

}  // namespace orvane::host::config
