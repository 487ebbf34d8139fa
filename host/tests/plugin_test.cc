/*
 * Tests the plug-in registry with a test plug-in that logs each init call as its name, a colon and
 * the JSON dump of the settings it was given, then returns a preset failure reason. The tests call
 * add, init_pending and add_and_init, then compare the log, the names, the initialised state and
 * the find results. The log's order therefore shows the order in which the registry initialises
 * its plug-ins.
 */
#include <gtest/gtest.h>

#include "plugins/plugin.h"

namespace orvane::host::plugins {
namespace {

class RecordingPlugin final : public Plugin {
 public:
  // log is borrowed and must outlive the plug-in; fail is what init returns, so an empty optional
  // means success.
  RecordingPlugin(std::string name, std::vector<std::string>* log,
                  std::optional<std::string> fail = {})
      : name_(std::move(name)), log_(log), fail_(std::move(fail)) {}
  std::string name() const override { return name_; }
  std::optional<std::string> init(const nlohmann::json& settings, const PluginContext&) override {
    log_->push_back(name_ + ":" + settings.dump());
    return fail_;
  }
  void handle(PluginCall, PluginResponder respond) override { respond(PluginReply::success()); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  std::optional<std::string> fail_;
};

TEST(PluginRegistry, InitialisesInOrderWithTheirOwnSettings) {
  config::HostContext host;
  host.plugins["updater"] = {{"pubkey", "k"}};
  std::vector<std::string> log;
  PluginRegistry r;
  ASSERT_FALSE(r.add(std::make_unique<RecordingPlugin>("opener", &log)));
  ASSERT_FALSE(r.add(std::make_unique<RecordingPlugin>("process", &log)));
  // Only the host context is set, so each plug-in's settings come from host.plugins under its own
  // name.
  PluginContext ctx{nullptr, &host, nullptr, nullptr};
  // init_pending initialises only the plug-ins added so far, so "updater" stays uninitialised
  // until add_and_init adds it and runs its init at once.
  EXPECT_FALSE(r.init_pending(ctx));
  EXPECT_FALSE(r.initialised("updater"));
  EXPECT_FALSE(r.add_and_init(std::make_unique<RecordingPlugin>("updater", &log), ctx));
  // Plug-ins with no settings entry log "null", while the updater receives its object, e.g.
  // "updater:{"pubkey":"k"}".
  EXPECT_EQ(
      log, (std::vector<std::string>{"opener:null", "process:null", "updater:{\"pubkey\":\"k\"}"}));
  EXPECT_EQ(r.names(), (std::vector<std::string>{"opener", "process", "updater"}));
  EXPECT_TRUE(r.initialised("updater"));
  EXPECT_NE(r.find("process"), nullptr);
  EXPECT_EQ(r.find("window"), nullptr);
}

TEST(PluginRegistry, RefusesReservedAndRepeatedNames) {
  std::vector<std::string> log;
  PluginRegistry r;
  // add returns a reason on refusal: the names "core" and "orvane" are refused, and so is a second
  // "opener", leaving only one name.
  EXPECT_TRUE(r.add(std::make_unique<RecordingPlugin>("core", &log)));
  EXPECT_TRUE(r.add(std::make_unique<RecordingPlugin>("orvane", &log)));
  EXPECT_FALSE(r.add(std::make_unique<RecordingPlugin>("opener", &log)));
  EXPECT_TRUE(r.add(std::make_unique<RecordingPlugin>("opener", &log)));
  EXPECT_EQ(r.names(), (std::vector<std::string>{"opener"}));
}

TEST(PluginRegistry, AFailedInitialisationStopsWithItsReason) {
  std::vector<std::string> log;
  PluginRegistry r;
  r.add(std::make_unique<RecordingPlugin>("a", &log, "no key"));
  r.add(std::make_unique<RecordingPlugin>("b", &log));
  // Initialisation stops at the first failure, so "b" never logs and the reason is wrapped with
  // the failing plug-in's name.
  EXPECT_EQ(r.init_pending({}), "initializing plugin a failed: no key");
  EXPECT_EQ(log, (std::vector<std::string>{"a:null"}));
}

}  // namespace
}  // namespace orvane::host::plugins
