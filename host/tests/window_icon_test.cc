/*
 * Tests the window-icon loader against a fake IconPlatform that serves BGRA colour and mask pixels
 * from vectors and counts loads, mask reads and releases. The tests check the channel swap, the
 * mask fallback when no pixel has alpha, how the load size is chosen, and that each failure
 * returns the platform's error and releases the icon once.
 */
#include <gtest/gtest.h>

#include "config/window_icon.h"

namespace orvane::host::config {
namespace {

// A platform whose icon is given as BGRA colour and mask pixels.
class FakeIcons final : public IconPlatform {
 public:
  std::pair<int, int> size{2, 1};
  std::optional<IconError> load_error;
  std::optional<IconError> bitmaps_error;
  bool has_color = true;
  std::vector<std::uint8_t> color, mask;
  // A negative count is replaced by the requested height in read_scan_lines, so the read is full.
  int color_lines = -1, mask_lines = -1;  // -1: all of them
  std::int64_t read_error = 0;

  int loads = 0, mask_reads = 0, releases = 0;
  std::pair<int, int> loaded_at;

  std::pair<int, int> system_icon_size() override { return size; }
  std::optional<IconError> load_icon(int w, int h) override {
    ++loads;
    loaded_at = {w, h};
    return load_error;
  }
  std::variant<Bitmaps, IconError> icon_bitmaps() override {
    if (bitmaps_error) return *bitmaps_error;
    return Bitmaps{has_color, true};
  }
  int read_scan_lines(Bitmap which, int w, int h, std::uint8_t* out, std::int64_t& err) override {
    if (which == Bitmap::mask) ++mask_reads;
    const auto& src = which == Bitmap::color ? color : mask;
    int lines = which == Bitmap::color ? color_lines : mask_lines;
    if (lines < 0) lines = h;
    // At most w times lines times four bytes are copied, so a short source leaves the rest of the
    // output buffer untouched.
    std::copy_n(src.begin(), std::min<size_t>(src.size(), size_t(w) * lines * 4), out);
    // read_error is reported only for a short read, so a full read always reports 0.
    err = lines == h ? 0 : read_error;
    return lines;
  }
  void release() override { ++releases; }
};

TEST(WindowIcon, SwapsBlueAndRedAndKeepsAlpha) {
  FakeIcons p;
  // The second pixel's alpha of 0 survives, because one nonzero alpha anywhere means the mask is
  // never read.
  p.color = {1, 2, 3, 255, 10, 20, 30, 0};  // BGRA; one pixel has alpha
  auto image = load_default_window_icon(p);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{3, 2, 1, 255, 30, 20, 10, 0}));
  EXPECT_EQ(p.mask_reads, 0);
  EXPECT_EQ(p.releases, 1);
}

TEST(WindowIcon, WithoutAlphaTheMaskDecides) {
  FakeIcons p;
  p.size = {3, 1};
  p.color = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  // Black mask pixels become alpha 255 and white ones alpha 0; the third pixel, {0, 9, 9, 9}, is
  // still expected to come out opaque.
  p.mask = {0, 0, 0, 0, 255, 255, 255, 0, 0, 9, 9, 9};  // black, white, black
  auto image = load_default_window_icon(p);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 255}));
  EXPECT_EQ(p.mask_reads, 1);
}

TEST(WindowIcon, TheSystemSizeDecidesAndBelowOneMeans32) {
  struct Case {
    std::pair<int, int> system;
    int w, h;
  };
  // Each dimension below one falls back to 32 on its own: {-5, 16} gives 32 by 16, and {24, 0}
  // gives 24 by 32.
  for (const Case& c : {Case{{48, 48}, 48, 48}, Case{{0, 0}, 32, 32}, Case{{-5, 16}, 32, 16},
                        Case{{24, 0}, 24, 32}}) {
    FakeIcons p;
    p.size = c.system;
    p.color.assign(size_t(c.w) * c.h * 4, 0x80);
    auto image = load_default_window_icon(p);
    ASSERT_TRUE(image);
    EXPECT_EQ(p.loaded_at, std::make_pair(c.w, c.h));
    EXPECT_EQ(image->width, unsigned(c.w));
    EXPECT_EQ(image->height, unsigned(c.h));
    EXPECT_EQ(image->rgba.size(), size_t(c.w) * c.h * 4);
  }
}

TEST(WindowIcon, FailuresLeaveNoIconAndReleaseWhatWasHeld) {
  struct Case {
    std::string name;
    std::function<void(FakeIcons&)> setup;
    std::int64_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no resource",
       [](FakeIcons& p) {
         p.load_error = IconError{1813, ""};
       },
       1813, ""},
      {"no bitmaps",
       [](FakeIcons& p) {
         p.bitmaps_error = IconError{6, ""};
       },
       6, ""},
      {"monochrome", [](FakeIcons& p) { p.has_color = false; }, kErrorNotSupported,
       "monochrome icons are not supported"},
      {"short colour read",
       [](FakeIcons& p) {
         p.size = {1, 4};
         // With a 1 by 4 icon and 3 lines read, the expected text is "copied 3 of 4".
         p.color_lines = 3;
       },
       kErrorGeneralFailure, "GetDIBits copied 3 of 4 scan lines"},
      {"short read with a system error",
       [](FakeIcons& p) {
         p.color_lines = 0;
         // When a short read comes with a system error, that code is expected with empty text,
         // instead of the general failure.
         p.read_error = 87;
       },
       87, ""},
      {"short mask read", [](FakeIcons& p) { p.mask_lines = 0; }, kErrorGeneralFailure,
       "GetDIBits copied 0 of 1 scan lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIcons p;
    // 64 bytes covers both sizes used here: 2 by 1 and 1 by 4 pixels at four bytes each.
    p.color.assign(64, 0);  // all alpha 0, so the mask is needed
    p.mask.assign(64, 0);
    c.setup(p);
    auto result = load_window_icon(p);
    ASSERT_TRUE(std::holds_alternative<IconError>(result));
    EXPECT_EQ(std::get<IconError>(result).code, c.code);
    EXPECT_EQ(std::get<IconError>(result).text, c.text);
    EXPECT_EQ(p.releases, 1);
    // The setup stays on the fake, so a second load through the optional-returning wrapper fails
    // the same way.
    EXPECT_FALSE(load_default_window_icon(p));
  }
}

}  // namespace
}  // namespace orvane::host::config
