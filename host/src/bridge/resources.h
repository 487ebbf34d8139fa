// Host-side objects that outlive one call (a found update, downloaded bytes),
// known to the page by a number.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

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

 private:
  mutable std::mutex mu_;
  uint32_t next_ = 1;
  std::map<uint32_t, std::shared_ptr<Resource>> items_;
};

}  // namespace orvane::host::bridge
