// The Linux icon source over the embedded icon set, through the portable rules.
#include <gtest/gtest.h>

#include "assets/asset_table.h"
#include "config/window_icon.h"
#include "runtime/runtime.h"

namespace orvane::host {
namespace {

TEST(EmbeddedIcons, TheSetHasEverySize) {
  std::vector<int> sizes;
  // Sizes must come in exactly this order.
  for (const auto& icon : assets::embedded_icons()) {
    sizes.push_back(icon.size);
    ASSERT_GT(icon.png.size(), 8u);
    // The PNG signature starts with one non-ASCII byte followed by the letters PNG, so bytes 1 to
    // 3 are checked; the assert above guarantees at least the 8 signature bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.png.data()) + 1, 3), "PNG");
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST(PlatformIcon, GivesTheWindowIconAtTheStandardSize) {
  auto source = config::make_platform_icon_source();
  auto icon = config::load_default_window_icon(*source);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 48u);
  EXPECT_EQ(icon->height, 48u);
  ASSERT_EQ(icon->rgba.size(), 48u * 48 * 4);
  // The corners of the rounded square are transparent, its middle opaque.
  EXPECT_EQ(icon->rgba[3], 0);
  // Pixel (24, 24) in rows of 48 RGBA pixels starts at (24 * 48 + 24) * 4 = 4704; adding 3 gives
  // its alpha. rgba[3] above is the top-left pixel's alpha.
  const size_t centre = (24 * 48 + 24) * 4;
  EXPECT_EQ(icon->rgba[centre + 3], 255);
}

TEST(PlatformIcon, AnySizeIsCutFromTheNearestImage) {
  auto source = config::make_platform_icon_source();
  for (int size : {16, 20, 100, 300}) {
    // The test expects a false result from load_icon, then size scan lines read into a size x size
    // x 4 buffer, including for 20, 100 and 300, which are not in the set.
    ASSERT_FALSE(source->load_icon(size, size)) << size;
    std::vector<std::uint8_t> pixels(size_t(size) * size * 4);
    std::int64_t err = 0;
    EXPECT_EQ(source->read_scan_lines(config::IconPlatform::Bitmap::color, size, size,
                                      pixels.data(), err),
              size);
    // Released after each size, before the next load.
    source->release();
  }
}

}  // namespace
}  // namespace orvane::host
