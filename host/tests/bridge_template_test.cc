/*
 * Tests the helpers that build the page bridge script. These cover Z85 encoding of byte strings,
 * random 20-character invoke keys drawn from the Z85 alphabet, and filling in a template's
 * placeholders. Every known placeholder except the encode function becomes a quoted, escaped
 * string, and an unknown placeholder throws.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/bridge_template.h"

namespace orvane::host::app {
namespace {

// The 85 characters a key may use: 10 digits, 52 letters and 23 symbols.
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(Z85, EncodesTheReferenceVector) {
  EXPECT_EQ(z85_encode("\x86\x4F\xD2\x6F\xB5\x59\xF7\x5B"), "HelloWorld");
  EXPECT_EQ(z85_encode(std::string(4, '\0')), "00000");
  EXPECT_EQ(z85_encode("\xFF\xFF\xFF\xFF"), "%nSc0");
  EXPECT_EQ(z85_encode(""), "");
  // Inputs of 0, 4 and 8 bytes give 0, 5 and 10 characters, while a 3-byte input throws.
  EXPECT_THROW(z85_encode("abc"), std::invalid_argument);
}

TEST(InvokeKey, TwentyAlphabetCharactersNewEveryTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    const std::string key = make_invoke_key();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(kAlphabet), std::string::npos) << key;
    keys.insert(key);
  }
  // All 50 keys are distinct, so no call returns a key an earlier call already gave.
  EXPECT_EQ(keys.size(), 50u);
}

TEST(BridgeScript, FillsEveryPlaceWithItsValue) {
  const std::string tmpl =
      "enc=__ORVANE_ENCODE_FUNCTION__; os=__ORVANE_OS_NAME__; "
      "fetch=__ORVANE_FETCH_CHANNEL_DATA_COMMAND__; key=__ORVANE_INVOKE_KEY__; "
      "again=__ORVANE_INVOKE_KEY__";
  const BridgeValues values{"function f(a) { return a; }", "linux", "plugin:channel|fetch",
                            "ab\"c\\d"};
  // The encode function is inserted raw, as code. The other values are quoted, with their quotes
  // and backslashes escaped, and a placeholder that appears twice is filled both times.
  EXPECT_EQ(render_bridge_script(tmpl, values),
            "enc=function f(a) { return a; }; os=\"linux\"; fetch=\"plugin:channel|fetch\"; "
            "key=\"ab\\\"c\\\\d\"; again=\"ab\\\"c\\\\d\"");
}

TEST(BridgeScript, AnUnknownPlaceIsAnError) {
  EXPECT_THROW(render_bridge_script("x=__ORVANE_SOMETHING__", default_bridge_values("k")),
               std::runtime_error);
}

TEST(BridgeScript, TheTemplateRendersCompletelyWithTheLaunchKey) {
  const std::string key = make_invoke_key();
  const std::string script = render_bridge_script(bridge_template(), default_bridge_values(key));
  // No placeholder prefix is left once the real template is rendered.
  EXPECT_EQ(script.find("__ORVANE_"), std::string::npos);
  EXPECT_NE(script.find("\"" + key + "\""), std::string::npos);
  EXPECT_NE(script.find("application/octet-stream"), std::string::npos);
  EXPECT_NE(script.find("\"linux\""), std::string::npos);
}

}  // namespace
}  // namespace orvane::host::app
