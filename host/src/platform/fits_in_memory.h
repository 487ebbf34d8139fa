// Growing a buffer from inside a transfer's sink.
#pragma once

#include <new>
#include <stdexcept>

namespace orvane::host::platform {

// Runs `grow` and says whether the memory it asked for was there. A sink
// stops the transfer on false: nothing thrown may leave it.
template <class Grow>
bool fits_in_memory(Grow&& grow) {
  try {
    grow();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace orvane::host::platform
