/*
 * Tests the one-time code helpers: code generation, and the digest that binds secret, address and
 * code. It also covers judge_code's verdict from a stored code's state and the rounding in
 * wait_seconds. The rest checks that the configured bounds keep guessing odds low, and how
 * addresses are normalized.
 */
#include "auth/otp.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <set>

namespace orvane::local::auth {
namespace {

TEST(Otp, CodesAreSixDigitsAndVary) {
  ASSERT_GE(sodium_init(), 0);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto c = new_code();
    ASSERT_EQ(c.size(), 6u);
    for (char d : c) ASSERT_TRUE(d >= '0' && d <= '9') << c;
    seen.insert(c);
  }
  // With a million possible codes, 200 draws rarely collide. More than ten repeats would point to
  // a skewed generator.
  EXPECT_GT(seen.size(), 190u);
}

TEST(Otp, DigestBindsSecretAddressAndCode) {
  auto d = code_digest("s1", "a@x.com", "123456");
  EXPECT_EQ(d, code_digest("s1", "a@x.com", "123456"));
  EXPECT_NE(d, code_digest("s2", "a@x.com", "123456"));
  EXPECT_NE(d, code_digest("s1", "b@x.com", "123456"));
  EXPECT_NE(d, code_digest("s1", "a@x.com", "123457"));
  // the separator keeps address and code apart
  EXPECT_NE(code_digest("s1", "a@x.com1", "23456"), d);
  // The digest must not contain the code as plain text.
  EXPECT_EQ(d.find("123456"), std::string::npos);
}

TEST(Otp, JudgesCodesByTheirState) {
  const std::string right = "right-digest", wrong = "wrong-digest";
  struct Case {
    const char* name;
    std::optional<StoredCode> stored;
    std::string typed;
    CodeVerdict expected;
  } cases[] = {
      {"no code", std::nullopt, right, CodeVerdict::expired},
      {"right code", StoredCode{right, 0, false}, right, CodeVerdict::accepted},
      {"right code after four wrong tries", StoredCode{right, 4, false}, right,
       CodeVerdict::accepted},
      {"first wrong try", StoredCode{right, 0, false}, wrong, CodeVerdict::wrong},
      {"fifth wrong try kills it", StoredCode{right, 4, false}, wrong, CodeVerdict::killed},
      {"right code after five wrong tries", StoredCode{right, 5, false}, right,
       CodeVerdict::expired},
      {"right code, expired", StoredCode{right, 0, true}, right, CodeVerdict::expired},
      {"empty typed digest", StoredCode{right, 0, false}, "", CodeVerdict::wrong},
  };
  // Five wrong tries is the limit, and the fifth wrong try returns killed. A code already at five
  // tries counts as expired even when right. A missing or expired code is always expired.
  for (const auto& c : cases) EXPECT_EQ(judge_code(c.stored, c.typed), c.expected) << c.name;
}

TEST(Otp, ABoundWaitsUntilItsOldestCountedEventLeavesTheWindow) {
  struct Case {
    std::optional<double> age;
    std::int64_t window;
    std::int64_t wait;
  } cases[] = {
      {std::nullopt, 60, 0},  // fewer events than the bound counts
      {10.0, 60, 50},
      {59.2, 60, 1},  // rounded up: asking again a moment early is refused
                      // again
      {60.0, 60, 0},
      {0.3, 1, 1},
      {0.0, 0, 0},  // no pause at all
      {100.0, 86400, 86300},
  };
  // The wait is the window minus the age, rounded up to whole seconds. It is zero when there is no
  // age or the age reaches the window: 60 − 10 gives 50, and 60 − 59.2 = 0.8 gives 1.
  for (const auto& c : cases)
    EXPECT_EQ(wait_seconds(c.age, c.window), c.wait) << c.age.value_or(-1) << " in " << c.window;
}

TEST(Otp, TheBoundsKeepADaysGuessesOfOneAddressUnderOneInAThousand) {
  const double per_try = 1e-6;  // six digits, drawn uniformly
  // Worst-case guesses in a day through fresh codes: codes per window times tries per code times
  // windows per day.
  const double tries_by_codes =
      kCodesPerDay.count * kCodeMaxAttempts * (86400.0 / kCodesPerDay.window_seconds);
  // Worst-case guesses in a day under the hourly bound on wrong tries.
  const double tries_by_wrong =
      kWrongTriesPerHour.count * (86400.0 / kWrongTriesPerHour.window_seconds);
  EXPECT_LT(tries_by_codes * per_try, 0.001);
  EXPECT_LT(tries_by_wrong * per_try, 0.001);
  // and a few dozen e-mails a day at most
  EXPECT_LE(kCodesPerDay.count * (86400 / kCodesPerDay.window_seconds), 36);
}

TEST(Otp, NormalizesAddresses) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"  Aluno@Example.COM ", "aluno@example.com"},
      {"a.b+c@sub.example.com", "a.b+c@sub.example.com"},
      {"sem-arroba", std::nullopt},
      {"@example.com", std::nullopt},
      {"a@", std::nullopt},
      {"a@b@c.com", std::nullopt},
      {"a@localhost", std::nullopt},
      {"a b@example.com", std::nullopt},
      {"a@example.com\r\nBcc: x@y.com", std::nullopt},
      {"", std::nullopt},
  };
  // Addresses are trimmed and lower-cased. One '@' with text on both sides is needed, and a bare
  // host, spaces or line breaks are refused.
  for (const auto& c : cases) EXPECT_EQ(normalize_email(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvane::local::auth
