// The window icon on Linux: the embedded PNG set, decoded with gdk-pixbuf and
// handed out as the colour and mask bitmaps the portable rules expect.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

#include "assets/asset_table.h"
#include "config/window_icon.h"
#include "platform/glib_owned.h"

namespace orvane::host::runtime::gtk {
namespace {

using platform::glib::ErrorRef;
using platform::glib::ObjectRef;

// X11 has no system-wide icon metric; 48 px is what desktops show in their
// task switchers and what GTK's dialog icon size uses.
constexpr int kStandardIconSize = 48;

class GdkIconSource final : public config::IconPlatform {
 public:
  std::pair<int, int> system_icon_size() override { return {kStandardIconSize, kStandardIconSize}; }

  std::optional<config::IconError> load_icon(int width, int height) override {
    // The smallest image at least as large as asked, else the largest.
    const int want = std::max(width, height);
    const assets::EmbeddedIcon* best = nullptr;
    for (const auto& icon : assets::embedded_icons()) {
      if (icon.size <= 0) continue;
      if (icon.size >= want && (!best || best->size < want || icon.size < best->size)) {
        best = &icon;
      } else if (icon.size < want && (!best || (best->size < want && icon.size > best->size))) {
        best = &icon;
      }
    }
    if (!best) return config::IconError{1813, "the executable carries no icon"};
    ObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* raw_error = nullptr;
    const bool ok =
        gdk_pixbuf_loader_write(loader.get(), best->png.data(), best->png.size(), &raw_error) &&
        gdk_pixbuf_loader_close(loader.get(), &raw_error);
    ErrorRef error(raw_error);
    if (!ok) return config::IconError{1813, error ? error.get()->message : "icon decoding failed"};
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's own
    icon_.reset(gdk_pixbuf_scale_simple(decoded, width, height, GDK_INTERP_BILINEAR));
    if (!icon_) return config::IconError{8, "not enough memory for the icon"};
    return std::nullopt;
  }

  std::variant<Bitmaps, config::IconError> icon_bitmaps() override {
    if (!icon_) return config::IconError{1813, "no icon loaded"};
    return Bitmaps{true, true};
  }

  int read_scan_lines(Bitmap which, int width, int height, std::uint8_t* out,
                      std::int64_t& last_error) override {
    last_error = 0;
    GdkPixbuf* icon = icon_.get();
    if (!icon || gdk_pixbuf_get_width(icon) != width || gdk_pixbuf_get_height(icon) != height) {
      return 0;
    }
    const int stride = gdk_pixbuf_get_rowstride(icon);
    const int channels = gdk_pixbuf_get_n_channels(icon);
    const bool alpha = gdk_pixbuf_get_has_alpha(icon);
    const guchar* pixels = gdk_pixbuf_read_pixels(icon);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        std::uint8_t* o = out + (static_cast<std::size_t>(y) * width + x) * 4;
        const std::uint8_t a = alpha ? p[3] : 255;
        if (which == Bitmap::color) {
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
          o[3] = a;
        } else {  // the AND mask: black where the icon is opaque
          const std::uint8_t m = a >= 128 ? 0 : 255;
          o[0] = o[1] = o[2] = m;
          o[3] = 0;
        }
      }
    }
    return height;
  }

  void release() override { icon_.reset(); }

 private:
  ObjectRef<GdkPixbuf> icon_;
};

}  // namespace
}  // namespace orvane::host::runtime::gtk

namespace orvane::host::config {

std::unique_ptr<IconPlatform> make_platform_icon_source() {
  return std::make_unique<runtime::gtk::GdkIconSource>();
}

}  // namespace orvane::host::config
