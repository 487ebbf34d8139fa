// Host-side objects that outlive one call (a found update, downloaded bytes),
// known to the page by a number, and the shell's own module that releases
// them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plugins/plugin.h"

namespace orvane::host::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  uint32_t add(std::shared_ptr<Resource> resource);

  template <class T>
  std::shared_ptr<T> get(uint32_t rid) const {
    std::lock_guard lock(mu_);
    auto it = items_.find(rid);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  // False when no resource has that number.
  bool close(uint32_t rid);

  // How many resources are kept.
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  uint32_t next_ = 1;
  std::map<uint32_t, std::shared_ptr<Resource>> items_;
};

// The module "resources", which every page may reach: its one command
// "close" {"rid"} releases a handle when the page lets go of it.
plugins::PluginReply resources_module_call(ResourceTable& table, std::string_view command,
                                           const nlohmann::json& args);

}  // namespace orvane::host::bridge
