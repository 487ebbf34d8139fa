// The host side of the page bridge, driven through a runtime without a window.
#include "bridge/bridge.h"
#include "bridge/scheme_route.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "bridge/protocol.h"
#include "fakes/fake_runtime.h"
#include "plugins/opener/opener.h"
#include "plugins/process/process.h"

namespace orvane::host::bridge {
namespace {

using nlohmann::json;
using testing::FakeRuntime;

// The key the bridge is configured with; a call must carry it as a header or as a message field.
constexpr const char* kKey = "rQ5-k3!x@Zz0aB(c)d[E";
constexpr const char* kPage = "orvane://localhost/index.html";

// The call headers a page sends to fetch the kept message `fetch`.
std::string channel_data_headers(const std::string& fetch) {
  // Percent-encodes a JSON array holding one name/value pair, the form the call-headers header
  // uses. The id goes between quotes unescaped, so it must be plain decimal digits.
  return "%5B%5B%22Orvane-Channel-Data%22%2C%22" + fetch + "%22%5D%5D";
}

// The message in a pushed "<prefix><message>)" callback script.
json pushed_message(const std::string& script, const std::string& prefix) {
  // The length arithmetic drops the prefix and the single trailing ')' and nothing else.
  return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
}

// Answers "echo" with its arguments and headers; "bytes" with the raw body's size.
class EchoPlugin final : public plugins::Plugin {
 public:
  // Registered under this name, so calls reach it as plugin:updater|<command>, and the
  // permitted-command list decides which of its commands get through.
  std::string name() const override { return "updater"; }
  std::optional<std::string> init(const json&, const plugins::PluginContext&) override {
    return std::nullopt;
  }
  void handle(plugins::PluginCall call, plugins::PluginResponder respond) override {
    // Keeps a copy of the call so tests can inspect the arguments, the page URI and the grants
    // afterwards.
    last = call;
    if (call.command == "check") {
      json headers = json::array();
      // Headers are echoed as [name, value] pairs in arrival order.
      for (const auto& [k, v] : call.headers) headers.push_back({k, v});
      respond(plugins::PluginReply::success({{"args", call.args}, {"headers", headers}}));
    } else if (call.command == "download") {
      respond(plugins::PluginReply::success(call.raw_body.size()));
    } else {
      respond(plugins::PluginReply::failure("Command " + call.command + " not found"));
    }
  }
  plugins::PluginCall last;
};

class BridgeTest : public ::testing::Test {
 protected:
  // Registers three plugins, builds the bridge with the permitted-command list and installs its
  // scheme and message handler. Plugins are initialised only after that, because the context
  // handed to them carries the bridge.
  void SetUp() override {
    // The launcher only records the URL and reports no error, so tests can see what would have
    // been opened without opening anything.
    auto opener = std::make_unique<plugins::OpenerPlugin>([this](const std::string& url) {
      opened.push_back(url);
      return std::optional<std::string>();
    });
    auto echo = std::make_unique<EchoPlugin>();
    // The raw pointer is taken before ownership moves into the registry, which lives as long as
    // the fixture.
    echo_ = echo.get();
    // A false result from add means the plugin was accepted.
    ASSERT_FALSE(registry.add(std::move(opener)));
    ASSERT_FALSE(registry.add(std::make_unique<plugins::ProcessPlugin>()));
    ASSERT_FALSE(registry.add(std::move(echo)));
    Bridge::Options o;
    o.invoke_key = kKey;
    o.commands = config::build_permitted_commands();
    o.app_origin = "orvane://localhost";
    o.own_schemes = {"orvane", kIpcScheme};
    // Refusal log lines go here so tests can count and search them.
    o.error_stream = &errors;
    bridge = std::make_unique<Bridge>(std::move(o), &rt, &registry);
    bridge->install(rt);
    plugins::PluginContext ctx{&rt, nullptr, nullptr, nullptr, bridge.get()};
    ASSERT_FALSE(registry.init_pending(ctx));
  }

  // Builds a POST the way a page sends it. Only '|' and ':' in the command are percent-encoded, so
  // plugin:updater|check becomes plugin%3Aupdater%7Ccheck. The request also carries callback and
  // error ids, the given invoke key, the app origin and the arguments as JSON.
  runtime::SchemeRequest call(const std::string& key, const json& args,
                              const std::string& invoke_key = kKey) {
    runtime::SchemeRequest r;
    r.method = "POST";
    std::string encoded;
    for (char c : key) {
      if (c == '|' || c == ':') {
        char buf[4];
        // Four bytes hold the three characters, such as %7C, plus the terminator.
        std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
        encoded += buf;
      } else {
        encoded += c;
      }
    }
    r.uri = std::string(kIpcOrigin) + "/" + encoded;
    // Content-Type must stay first, because RawBytesTravelAsTheBody replaces headers[0] by index.
    r.headers = {{"Content-Type", "application/json"},
                 {"Orvane-Callback", "11"},
                 {"Orvane-Error", "22"},
                 {"Orvane-Invoke-Key", invoke_key},
                 {"Origin", "orvane://localhost"},
                 {"Accept", "*/*"}};
    r.body = args.dump();
    return r;
  }

  struct Outcome {
    std::string outcome, type, body;
  };
  // Sends the request through the runtime's scheme handler and keeps only the outcome header, the
  // content type and the body, using empty strings for headers that are absent.
  Outcome send(runtime::SchemeRequest r) {
    runtime::SchemeResponse res = rt.request(kIpcScheme, std::move(r));
    return {runtime::find_header(res.headers, kOutcomeHeader).value_or(""),
            runtime::find_header(res.headers, "Content-Type").value_or(""), res.body};
  }

  FakeRuntime rt;
  plugins::PluginRegistry registry;
  std::unique_ptr<Bridge> bridge;
  EchoPlugin* echo_ = nullptr;
  std::vector<std::string> opened;
  std::ostringstream errors;
};

TEST_F(BridgeTest, InstallsTheMessageSchemeAndHandler) {
  EXPECT_TRUE(rt.schemes.count(kIpcScheme));
  EXPECT_TRUE(rt.message_handlers.count(kMessageHandlerName));
}

TEST_F(BridgeTest, APermittedCallReachesItsPluginWithArgumentsAndOwnHeadersOnly) {
  runtime::SchemeRequest r = call("plugin:updater|check", {{"a", 1}});
  // Only the pairs in this header reach the plugin; transport headers such as Accept or Origin do
  // not.
  r.headers.emplace_back(kCallHeadersHeader, "%5B%5B%22X-Canal%22%2C%22beta%22%5D%5D");
  Outcome o = send(std::move(r));
  EXPECT_EQ(o.outcome, "ok");
  EXPECT_EQ(o.type, "application/json");
  EXPECT_EQ(json::parse(o.body),
            (json{{"args", {{"a", 1}}}, {"headers", json::array({{"X-Canal", "beta"}})}}));
  // The plugin sees the caller's origin as its page URI, not a full page path.
  EXPECT_EQ(echo_->last.page_uri, "orvane://localhost");
  ASSERT_EQ(echo_->last.grants.size(), 1u);
}

TEST_F(BridgeTest, RawBytesTravelAsTheBody) {
  runtime::SchemeRequest r = call("plugin:updater|download", {});
  // With an octet-stream type, the body, zero bytes included, goes to the plugin untouched, and
  // download answers with its length, 5.
  r.headers[0].second = "application/octet-stream";
  r.body = std::string("\0\1\2\3\4", 5);
  EXPECT_EQ(send(std::move(r)).body, "5");
}

TEST_F(BridgeTest, RefusalsReachThePageAsText) {
  struct Case {
    const char* key;
    json args;
    const char* text;
  };
  // Each case is refused at a different stage: a command outside the permitted list, an unknown
  // command, a plugin not registered, an unlisted command of a registered plugin, the opener's own
  // URL check, and a resource id never handed out.
  for (const Case& c :
       {Case{"plugin:process|exit", json::object(),
             "Command plugin:process|exit not allowed by ACL"},
        Case{"greet", json::object(), "Command greet not found"},
        Case{"plugin:window|title", json::object(), "plugin window not found"},
        Case{"plugin:updater|install_now", json::object(),
             "Command plugin:updater|install_now not allowed by ACL"},
        Case{"plugin:opener|open_url",
             {{"url", "http://example.com/"}},
             "Not allowed to open url http://example.com/"},
        Case{"plugin:resources|close", {{"rid", 999}}, "resource id 999 is invalid"}}) {
    Outcome o = send(call(c.key, c.args));
    EXPECT_EQ(o.outcome, "error") << c.key;
    EXPECT_EQ(o.type, "text/plain") << c.key;
    EXPECT_EQ(o.body, c.text) << c.key;
  }
}

// A wrong key on either route gets no answer at all, not even an error, and logs one line per
// call. The log shows the wrong key but never the configured one.
TEST_F(BridgeTest, ACallWithAWrongKeyGetsNoAnswerAndOneLineOnTheErrorStream) {
  int answers = 0;
  // Calls the handler directly so the test can count how often the responder runs.
  rt.schemes[kIpcScheme](call("plugin:updater|check", {}, "wrong-key"),
                         [&](runtime::SchemeResponse) { ++answers; });
  rt.message(kMessageHandlerName, json{{"cmd", "plugin:updater|check"},
                                       {"callback", 1},
                                       {"error", 2},
                                       {"payload", json::object()},
                                       {"invokeKey", "other"}}
                                      .dump());
  rt.drain();
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(rt.evaluated.empty());
  const std::string log = errors.str();
  // Two newlines, one for each refused call.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_NE(log.find("\"wrong-key\""), std::string::npos);
  EXPECT_EQ(log.find(kKey), std::string::npos);
}

// A preflight without key or body gets 204, echoes the requested headers, and names the app origin
// as the allowed one even though the request carries no Origin.
TEST_F(BridgeTest, AnOptionsPreflightAdmitsTheApplicationOriginOnly) {
  runtime::SchemeRequest r;
  r.method = "OPTIONS";
  r.uri = std::string(kIpcOrigin) + "/plugin%3Aupdater%7Ccheck";
  r.headers = {{"Access-Control-Request-Headers", "content-type,orvane-invoke-key"}};
  runtime::SchemeResponse res = rt.request(kIpcScheme, std::move(r));
  EXPECT_EQ(res.status, 204);
  EXPECT_EQ(runtime::find_header(res.headers, "Access-Control-Allow-Origin"), "orvane://localhost");
  EXPECT_EQ(runtime::find_header(res.headers, "Access-Control-Allow-Headers"),
            "content-type,orvane-invoke-key");
}

// Post-message calls are answered by evaluating script. A success runs the callback id (7 here),
// and a refusal runs the error id (10 here) with the text as a JSON string.
TEST_F(BridgeTest, TheFallbackRouteAnswersThroughThePagesCallbacks) {
  rt.message(kMessageHandlerName, json{{"cmd", "plugin:updater|check"},
                                       {"callback", 7},
                                       {"error", 8},
                                       {"payload", {{"b", "c"}}},
                                       {"options", {{"headers", json::array()}}},
                                       {"invokeKey", kKey}}
                                      .dump());
  rt.message(kMessageHandlerName, json{{"cmd", "plugin:process|exit"},
                                       {"callback", 9},
                                       {"error", 10},
                                       {"payload", json::object()},
                                       {"invokeKey", kKey}}
                                      .dump());
  rt.drain();
  ASSERT_EQ(rt.evaluated.size(), 2u);
  EXPECT_EQ(rt.evaluated[0],
            "window.__ORVANE_IPC__&&window.__ORVANE_IPC__.runCallback(7,"
            "{\"args\":{\"b\":\"c\"},\"headers\":[]})");
  EXPECT_EQ(rt.evaluated[1],
            "window.__ORVANE_IPC__&&window.__ORVANE_IPC__.runCallback(10,"
            "\"Command plugin:process|exit not allowed by ACL\")");
}

// `levels` arrays, one inside the other.
std::string nested(std::size_t levels) {
  // The array depth equals levels; for example, nested(2) is "[[]]".
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST_F(BridgeTest, TheMessageSchemeRefusesArgumentsTooLongOrTooDeepAndKeepsAnswering) {
  // An argument text of exactly `length` bytes.
  auto of_length = [](std::size_t length) {
    // The 8 characters of {"a":""} plus length - 8 letters make exactly `length` bytes, so length
    // must be at least 8.
    return "{\"a\":\"" + std::string(length - 8, 'a') + "\"}";
  };
  struct Case {
    const char* name;
    std::string body;
    std::string refusal;  // empty: echoed
  };
  const std::string deep = "the call's arguments nest deeper than 32 levels";
  // The outer object counts as one level, so nested(31) inside it makes 32 and passes, while
  // nested(32) makes 33 and is refused. Even 300000 levels must come back as an ordinary refusal,
  // with later cases still answered.
  const std::vector<Case> cases = {
      {"thirty-two levels", "{\"a\":" + nested(31) + "}", ""},
      {"thirty-three levels", "{\"a\":" + nested(32) + "}", deep},
      {"three hundred thousand levels", "{\"a\":" + nested(300000) + "}", deep},
      {"the longest body", of_length(kMaxCallBytes), ""},
      {"a byte longer", of_length(kMaxCallBytes + 1),
       "the call's arguments are longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::SchemeRequest r = call("plugin:updater|check", json::object());
    r.body = c.body;
    Outcome o = send(std::move(r));
    if (c.refusal.empty()) {
      EXPECT_EQ(o.outcome, "ok");
      EXPECT_EQ(json::parse(o.body)["args"], json::parse(c.body));
    } else {
      EXPECT_EQ(o.outcome, "error");
      EXPECT_EQ(o.type, "text/plain");
      EXPECT_EQ(o.body, c.refusal);
    }
  }
  // The plugin last saw the longest accepted body, so none of the refused calls reached it.
  EXPECT_EQ(echo_->last.args, json::parse(of_length(kMaxCallBytes)));
}

TEST_F(BridgeTest, TheFallbackRouteDropsMessagesTooLongOrTooDeepAsMalformedOnes) {
  // Builds the message text by concatenation. The error id is always callback + 1, and the key
  // field is left out when keyed is false.
  auto message = [](uint32_t callback, const std::string& payload, bool keyed = true) {
    return "{\"cmd\":\"plugin:updater|check\",\"callback\":" + std::to_string(callback) +
           ",\"error\":" + std::to_string(callback + 1) + ",\"payload\":" + payload +
           (keyed ? std::string(",\"invokeKey\":\"") + kKey + "\"}" : std::string("}"));
  };
  struct Case {
    const char* name;
    std::string text;
    bool answered;
  };
  // Only the 32-level case is answered. The others, with a key or without, are dropped just like
  // unparseable text.
  const std::vector<Case> cases = {
      {"arguments thirty-two levels deep", message(10, "{\"a\":" + nested(31) + "}"), true},
      {"arguments thirty-three levels deep", message(20, "{\"a\":" + nested(32) + "}"), false},
      {"fifty thousand levels, no key", message(30, nested(50000), false), false},
      {"fifty thousand levels", message(40, nested(50000)), false},
      {"a text too long", message(50, "{\"a\":\"" + std::string(kMaxMessageBytes, 'a') + "\"}"),
       false},
      {"not JSON", message(60, "{"), false},
  };
  for (const Case& c : cases) rt.message(kMessageHandlerName, c.text);
  // The host still answers afterwards.
  rt.message(kMessageHandlerName, message(70, "{}"));
  rt.drain();
  const std::string prefix = "window.__ORVANE_IPC__&&window.__ORVANE_IPC__.runCallback(";
  std::vector<std::string> expected;
  for (const Case& c : cases)
    if (c.answered) expected.push_back(c.text.substr(c.text.find("\"callback\":") + 11, 2));
  expected.push_back("70");
  ASSERT_EQ(rt.evaluated.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(rt.evaluated[i].rfind(prefix + expected[i] + ",", 0), 0u)
        << rt.evaluated[i].substr(0, 80);
  // Unlike a wrong key, a dropped malformed message writes no log line.
  EXPECT_EQ(errors.str(), "");
}

TEST_F(BridgeTest, TheOpenerOpensExactlyHttpsAddressesWithoutAnApplication) {
  struct Case {
    json args;
    const char* refusal;  // empty: opened
  };
  // Only a lower-case https address with no named application opens. Other schemes, an upper-case
  // scheme and a with field are all refused.
  for (const Case& c : {
           Case{{{"url", "https://orvane.com.br/curso"}}, ""},
           Case{{{"url", "http://orvane.com.br/"}},
                "Not allowed to open url http://orvane.com.br/"},
           Case{{{"url", "mailto:suporte@orvane.com.br"}},
                "Not allowed to open url mailto:suporte@orvane.com.br"},
           Case{{{"url", "tel:+5511999999999"}}, "Not allowed to open url tel:+5511999999999"},
           Case{{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
           Case{{{"url", "HTTPS://orvane.com.br/"}},
                "Not allowed to open url HTTPS://orvane.com.br/"},
           Case{{{"url", "https://orvane.com.br/"}, {"with", "firefox"}},
                "Not allowed to open url https://orvane.com.br/ with firefox"},
       }) {
    opened.clear();
    Outcome o = send(call("plugin:opener|open_url", c.args));
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(o.outcome, "ok") << o.body;
      // A successful open answers with JSON null.
      EXPECT_EQ(o.body, "null");
      EXPECT_EQ(opened, std::vector<std::string>{c.args["url"].get<std::string>()});
    } else {
      EXPECT_EQ(o.body, c.refusal);
      EXPECT_TRUE(opened.empty());
    }
  }
}

TEST_F(BridgeTest, RestartEndsTheLoopWithTheRestartRequestAndNoAnswer) {
  int answers = 0;
  // The restart call ends the run loop with restart set and exit code 0, and its responder is
  // never called.
  rt.schemes[kIpcScheme](call("plugin:process|restart", json::object()),
                         [&](runtime::SchemeResponse) { ++answers; });
  rt.end_after_ready = true;
  runtime::RunOutcome outcome = rt.run([] {});
  EXPECT_TRUE(outcome.restart);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(answers, 0);
}

// Closing removes the handle, so get then finds nothing and a second close is an error.
TEST_F(BridgeTest, ResourcesCloseReleasesAHandleOnce) {
  struct Thing : Resource {};
  uint32_t rid = bridge->resources().add(std::make_shared<Thing>());
  EXPECT_EQ(send(call("plugin:resources|close", {{"rid", rid}})).outcome, "ok");
  EXPECT_FALSE(bridge->resources().get<Thing>(rid));
  EXPECT_EQ(send(call("plugin:resources|close", {{"rid", rid}})).outcome, "error");
}

TEST_F(BridgeTest, ChannelsNumberMessagesAndKeepLargeOnesForFetching) {
  // Each push carries the next index, starting at 0. The small message goes inline, the 9000-byte
  // one is kept with only its fetch id pushed, and close pushes an end marker with index 2.
  Channel ch = bridge->channel(42);
  ch.send({{"event", "Progress"}, {"data", {{"chunkLength", 10}}}});
  std::string big(9000, 'x');
  ch.send(big);
  ch.close();
  rt.drain();
  ASSERT_EQ(rt.evaluated.size(), 3u);
  const std::string prefix = "window.__ORVANE_IPC__&&window.__ORVANE_IPC__.runCallback(42,";
  // Keys come out sorted, as nlohmann::json's default object type orders them, which is why data
  // precedes event.
  EXPECT_EQ(
      rt.evaluated[0],
      prefix + "{\"index\":0,\"message\":{\"data\":{\"chunkLength\":10},\"event\":\"Progress\"}})");
  const json kept = pushed_message(rt.evaluated[1], prefix);
  ASSERT_TRUE(kept["fetch"].is_number_unsigned());
  EXPECT_EQ(kept, (json{{"fetch", kept["fetch"]}, {"index", 1}}));
  EXPECT_EQ(rt.evaluated[2], prefix + "{\"end\":true,\"index\":2})");

  // The fetch command passes the check without a row and gives the message once.
  runtime::SchemeRequest r = call(kChannelFetchCommand, json::object());
  // The fetch id travels as the channel-data entry in the call-headers header.
  r.headers.emplace_back(kCallHeadersHeader, channel_data_headers(kept["fetch"].dump()));
  // Copied before the first send so the same fetch can be repeated.
  runtime::SchemeRequest again = r;
  Outcome o = send(std::move(r));
  EXPECT_EQ(o.outcome, "ok");
  EXPECT_EQ(json::parse(o.body), big);
  EXPECT_EQ(send(std::move(again)).outcome, "error");
}

TEST_F(BridgeTest, APageOfAnotherOriginCannotFetchChannelData) {
  Channel ch = bridge->channel(42);
  const std::string big(9000, 'x');
  ch.send(big);
  rt.drain();
  ASSERT_EQ(rt.evaluated.size(), 1u);
  const std::string prefix = "window.__ORVANE_IPC__&&window.__ORVANE_IPC__.runCallback(42,";
  const std::string kept = pushed_message(rt.evaluated[0], prefix).at("fetch").dump();
  const std::string refusal = "Command plugin:__orvane_channel__|fetch not allowed by ACL";
  const std::string own_page = rt.page_uri;
  // Acts as if the page had moved to a data: URL, whose requests carry the origin null.
  rt.page_uri = "data:text/html,<script>roubar()</script>";

  // The primary route: a data: page sends the origin "null".
  runtime::SchemeRequest r = call(kChannelFetchCommand, json::object());
  r.headers.emplace_back(kCallHeadersHeader, channel_data_headers(kept));
  for (auto& [name, value] : r.headers)
    if (name == "Origin") value = "null";
  Outcome o = send(std::move(r));
  EXPECT_EQ(o.outcome, "error");
  EXPECT_EQ(o.body, refusal);

  // The post-message route.
  rt.evaluated.clear();
  // On this route the header pair is plain JSON inside options, not percent-encoded.
  rt.message(kMessageHandlerName,
             json{{"cmd", kChannelFetchCommand},
                  {"callback", 5},
                  {"error", 6},
                  {"payload", json::object()},
                  {"options", {{"headers", json::array({{"Orvane-Channel-Data", kept}})}}},
                  {"invokeKey", kKey}}
                 .dump());
  rt.drain();
  ASSERT_EQ(rt.evaluated.size(), 1u);
  // The refusal goes to the error callback, 6.
  EXPECT_EQ(rt.evaluated[0],
            "window.__ORVANE_IPC__&&window.__ORVANE_IPC__.runCallback(6,\"" + refusal + "\")");

  // The message is still there for the application's own page.
  rt.page_uri = own_page;
  runtime::SchemeRequest mine = call(kChannelFetchCommand, json::object());
  mine.headers.emplace_back(kCallHeadersHeader, channel_data_headers(kept));
  // Neither refusal used up the kept message.
  o = send(std::move(mine));
  EXPECT_EQ(o.outcome, "ok");
  EXPECT_EQ(json::parse(o.body), big);
}

// The first id is not put in the set, so the checks cover the 63 ids after it: all distinct, none
// zero, and at most one directly following the id before it.
TEST(ChannelDataTest, KeepsMessagesUnderIdsThatDoNotFollowEachOther) {
  ChannelData data;
  std::set<uint32_t> ids;
  uint32_t last = data.keep({"application/json", "0"});
  int following = 0;
  for (int i = 1; i < 64; ++i) {
    const uint32_t id = data.keep({"application/json", std::to_string(i)});
    if (id == last + 1) ++following;
    ids.insert(last = id);
  }
  EXPECT_EQ(ids.size(), 63u);
  EXPECT_FALSE(ids.count(0));
  EXPECT_LT(following, 2);
}

TEST(ChannelArgumentTest, ReadsOnlyTheChannelForm) {
  // 4294967295 is the largest id that fits in 32 bits, and one more is rejected. Other rejects are
  // an empty or letter-tailed number, a different prefix and a non-string.
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:4294967295"), 4294967295u);
  for (const json& bad : {json("__CHANNEL__:"), json("__CHANNEL__:12x"), json("CHANNEL:1"),
                          json(12), json("__CHANNEL__:4294967296")})
    EXPECT_FALSE(Channel::parse_argument(bad)) << bad.dump();
}

// The source is appended to the end of an existing connect-src, keeping directive order. When
// there is none, it is added as a new last directive.
TEST(PolicyTest, TheMessageSchemeJoinsConnectSrc) {
  EXPECT_EQ(
      policy_with_connect_source(
          "default-src 'self'; connect-src 'self' blob: http://127.0.0.1:54321; frame-src 'none'",
          "orvane-ipc://localhost"),
      "default-src 'self'; connect-src 'self' blob: http://127.0.0.1:54321 "
      "orvane-ipc://localhost; frame-src 'none'");
  EXPECT_EQ(policy_with_connect_source("default-src 'self'", "orvane-ipc://localhost"),
            "default-src 'self'; connect-src orvane-ipc://localhost");
}

}  // namespace
}  // namespace orvane::host::bridge
