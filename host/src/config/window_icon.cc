/*
 * Turns the executable's icon, read through an IconPlatform, into the RGBA image a window takes.
 * load_window_icon loads the icon at the system size and reads its colour bitmap. When no pixel
 * has alpha, it takes the alpha from the mask, and then it reorders the bytes to RGBA. The
 * platform is released on every return, error paths included.
 */
#include "config/window_icon.h"

#include <algorithm>

namespace orvane::host::config {

std::variant<std::vector<std::uint8_t>, IconError> read_bitmap_pixels(IconPlatform& platform,
                                                                      IconPlatform::Bitmap which,
                                                                      int width, int height) {
  // The width is widened first, so width * height * 4 is computed in size_t.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  std::int64_t last_error = 0;
  const int copied = platform.read_scan_lines(which, width, height, pixels.data(), last_error);
  if (copied != height) {
    // A system error code takes precedence, and the error text is then left empty.
    if (last_error != 0) return IconError{last_error, {}};
    return IconError{kErrorGeneralFailure, "GetDIBits copied " + std::to_string(copied) + " of " +
                                               std::to_string(height) + " scan lines"};
  }
  return pixels;
}

std::variant<IconImage, IconError> load_window_icon(IconPlatform& platform) {
  auto [width, height] = platform.system_icon_size();
  if (width < 1) width = 32;
  if (height < 1) height = 32;

  // Whatever was acquired is released on every path.
  struct Release {
    IconPlatform& p;
    ~Release() { p.release(); }
  } release{platform};

  if (auto err = platform.load_icon(width, height)) return *err;
  auto bitmaps = platform.icon_bitmaps();
  if (auto* err = std::get_if<IconError>(&bitmaps)) return *err;
  const auto& bm = std::get<IconPlatform::Bitmaps>(bitmaps);
  if (!bm.has_color) return IconError{kErrorNotSupported, "monochrome icons are not supported"};

  auto color = read_bitmap_pixels(platform, IconPlatform::Bitmap::color, width, height);
  if (auto* err = std::get_if<IconError>(&color)) return *err;
  auto& pixels = std::get<std::vector<std::uint8_t>>(color);

  bool has_alpha = false;
  // Alpha counts as present if the fourth byte of any pixel is non-zero.
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 0) {
      has_alpha = true;
      break;
    }
  }
  if (!has_alpha) {
    // An icon without an alpha channel takes its transparency from the mask:
    // black is opaque, anything else transparent.
    auto mask = read_bitmap_pixels(platform, IconPlatform::Bitmap::mask, width, height);
    if (auto* err = std::get_if<IconError>(&mask)) return *err;
    const auto& m = std::get<std::vector<std::uint8_t>>(mask);
    const std::size_t count = std::min(pixels.size(), m.size()) / 4;
    // Only the mask's first byte of each pixel is read. For example, colour bytes (10,20,30,0)
    // under a black mask end as (30,20,10,255) after the swap below.
    for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = m[i * 4] == 0 ? 255 : 0;
  }
  // Swaps blue and red in each 4-byte pixel, turning BGRA into RGBA.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);

  return IconImage{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   std::move(pixels)};
}

std::optional<IconImage> load_default_window_icon(IconPlatform& platform) {
  auto result = load_window_icon(platform);
  if (auto* image = std::get_if<IconImage>(&result)) return std::move(*image);
  return std::nullopt;
}

}  // namespace orvane::host::config
