// The default window icon: the portable rules (size fallback, alpha from the
// mask, BGRA to RGBA) over a platform that hands out the icon's bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/host_context.h"

namespace orvane::host::config {

struct IconError {
  std::int64_t code = 0;
  std::string text;
};

inline constexpr std::int64_t kErrorGeneralFailure = 0x80004005;  // E_FAIL
inline constexpr std::int64_t kErrorNotSupported = 50;            // ERROR_NOT_SUPPORTED

class IconPlatform {
 public:
  enum class Bitmap { color, mask };
  struct Bitmaps {
    bool has_color = false;
    bool has_mask = false;
  };

  virtual ~IconPlatform() = default;
  // The system's standard icon size; values below 1 mean "unknown".
  virtual std::pair<int, int> system_icon_size() = 0;
  // Loads the executable's own icon at exactly width x height.
  virtual std::optional<IconError> load_icon(int width, int height) = 0;
  // The loaded icon's colour and mask bitmaps.
  virtual std::variant<Bitmaps, IconError> icon_bitmaps() = 0;
  // Copies up to `height` scan lines of the bitmap as 32-bit BGRA, top row
  // first, into `out` (width * height * 4 bytes); returns the lines copied
  // and sets `last_error` (0 when the system reports none).
  virtual int read_scan_lines(Bitmap which, int width, int height, std::uint8_t* out,
                              std::int64_t& last_error) = 0;
  // Releases the bitmaps, then the icon; safe to call when nothing is held.
  virtual void release() = 0;
};

// width * height * 4 bytes of BGRA, or the error of a short read.
std::variant<std::vector<std::uint8_t>, IconError> read_bitmap_pixels(IconPlatform& platform,
                                                                      IconPlatform::Bitmap which,
                                                                      int width, int height);

// The icon as the window takes it, or why it could not be made.
std::variant<IconImage, IconError> load_window_icon(IconPlatform& platform);

// The same, with the error discarded: a missing icon never stops the start.
std::optional<IconImage> load_default_window_icon(IconPlatform& platform);

// The platform's source of the executable's own window icon; each window
// layer defines it.
std::unique_ptr<IconPlatform> make_platform_icon_source();

// A platform with no icon at all (tests, headless tools).
class NoIconPlatform final : public IconPlatform {
 public:
  std::pair<int, int> system_icon_size() override { return {32, 32}; }
  std::optional<IconError> load_icon(int, int) override { return IconError{1813, "no icon"}; }
  std::variant<Bitmaps, IconError> icon_bitmaps() override { return IconError{1813, "no icon"}; }
  int read_scan_lines(Bitmap, int, int, std::uint8_t*, std::int64_t& e) override {
    e = 1813;
    return 0;
  }
  void release() override {}
};

}  // namespace orvane::host::config
