/*
 * Keeps numbered resources under a mutex, and serves the page's close command against that table.
 */
#include "bridge/resources.h"

#include <string>

namespace orvane::host::bridge {

uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mu_);
  // Numbers count up from 1, one for each add.
  uint32_t rid = next_++;
  items_[rid] = std::move(resource);
  return rid;
}

bool ResourceTable::close(uint32_t rid) {
  std::lock_guard lock(mu_);
  return items_.erase(rid) > 0;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

plugins::PluginReply resources_module_call(ResourceTable& table, std::string_view command,
                                           const nlohmann::json& args) {
  using plugins::PluginReply;
  if (command != "close")
    return PluginReply::failure("Command " + std::string(command) + " not found");
  // rid must be an unsigned JSON number; a missing key, a non-object or a negative value fails.
  auto rid = args.is_object() ? args.find("rid") : args.end();
  if (!args.is_object() || rid == args.end() || !rid->is_number_unsigned()) {
    return PluginReply::failure("invalid args `rid` for command `close`");
  }
  const uint32_t id = rid->get<uint32_t>();
  // Closing drops the table's pointer; anyone holding a shared_ptr obtained from get keeps the
  // object alive.
  if (!table.close(id))
    return PluginReply::failure("resource id " + std::to_string(id) + " is invalid");
  return PluginReply::success();
}

}  // namespace orvane::host::bridge
