/*
 * Tests parse_sign_in_config against the project file layout in kProject, which yields the code
 * lifetime, the pause and the sign-up switch. Each missing or mistyped key must throw ConfigError
 * with a message naming the dotted key. The duration parser is checked on its own against the
 * unit-suffixed strings the file uses.
 */
#include "auth/config.h"

#include <gtest/gtest.h>

namespace orvane::local::auth {
namespace {

const char* kProject = R"(# the project
project_id = "x"

[api]
schemas = ["public"]

[auth]
enable_signup = false   # nobody signs up

[auth.email]
enable_signup = false
otp_length = 6
otp_expiry = 600
max_frequency = "60s"
)";

TEST(SignInConfig, ReadsTheProjectsSignInSettings) {
  auto c = parse_sign_in_config(kProject);
  EXPECT_EQ(c.code_lifetime, 600);
  // max_frequency is written "60s" and is read as a duration of 60 seconds.
  EXPECT_EQ(c.code_pause, 60);
  EXPECT_FALSE(c.signup);
}

TEST(SignInConfig, SignUpsNeedBothSwitches) {
  std::string both = kProject;
  for (auto at = both.find("enable_signup = false"); at != std::string::npos;
       at = both.find("enable_signup = false"))
    both.replace(at, 21, "enable_signup = true");
  EXPECT_TRUE(parse_sign_in_config(both).signup);
  std::string one = both;
  // rfind picks the last occurrence, the one under [auth.email], and 20 is the length of the true
  // form. Turning only that one off must still disable sign-ups.
  one.replace(one.rfind("enable_signup = true"), 20, "enable_signup = false");
  EXPECT_FALSE(parse_sign_in_config(one).signup);
}

TEST(SignInConfig, RefusesWhatIsMissingOrWrongNamingTheKey) {
  struct Case {
    const char* from;
    const char* to;
    const char* key;
  } cases[] = {
      {"otp_expiry = 600", "", "auth.email.otp_expiry"},
      {"otp_expiry = 600", "otp_expiry = 0", "auth.email.otp_expiry"},
      {"otp_expiry = 600", "otp_expiry = 90000", "auth.email.otp_expiry"},
      {"otp_expiry = 600", "otp_expiry = \"600\"", "auth.email.otp_expiry"},
      {"max_frequency = \"60s\"", "", "auth.email.max_frequency"},
      {"max_frequency = \"60s\"", "max_frequency = 60", "auth.email.max_frequency"},
      {"max_frequency = \"60s\"", "max_frequency = \"a minute\"", "auth.email.max_frequency"},
      {"[auth]\nenable_signup = false", "[auth]", "auth.enable_signup"},
      {"[auth]\nenable_signup = false", "[auth]\nenable_signup = no", "auth.enable_signup"},
  };
  for (const auto& c : cases) {
    std::string text = kProject;
    auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    // An empty replacement removes the key outright, which tests absence. The other replacements
    // test range, type and format.
    text.replace(at, std::string(c.from).size(), c.to);
    try {
      parse_sign_in_config(text);
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
    }
  }
}

TEST(SignInConfig, DurationsAsTheFileWritesThem) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"60s", 60},
      {"1m", 60},
      {"1m30s", 90},
      {"2h", 7200},
      {"0s", 0},
      {"", std::nullopt},
      {"60", std::nullopt},
      {"s", std::nullopt},
      {"1d", std::nullopt},
      {"-5s", std::nullopt},
      {"1.5s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_duration(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace orvane::local::auth
