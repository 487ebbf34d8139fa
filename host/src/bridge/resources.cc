#include "bridge/resources.h"

namespace orvane::host::bridge {

uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mu_);
  uint32_t rid = next_++;
  items_[rid] = std::move(resource);
  return rid;
}

bool ResourceTable::close(uint32_t rid) {
  std::lock_guard lock(mu_);
  return items_.erase(rid) > 0;
}

}  // namespace orvane::host::bridge
