/*
 * Turns the page's updater commands into work on the host's worker threads. init builds one
 * shared, immutable Updater from the settings and the host context, and handle relies on it and
 * the bridge, so init must succeed first. Each command checks its arguments on the calling thread,
 * then posts a task that captures the updater and resources by shared pointer. A check stores the
 * found release as a resource and answers with its id. download_and_install fetches against that
 * id, streams progress over a channel, and then either installs or stores the bytes for a later
 * install call.
 */
#include "plugins/updater/updater_plugin.h"

#include <utility>

#include "bridge/bridge.h"
#include "platform/process_args.h"
#include "platform/system.h"

namespace orvane::host::plugins {
namespace {

using plugins::PluginReply;

// Keeps a found release in the resource table, so later calls can name it by id.
struct UpdateResource : bridge::Resource {
  explicit UpdateResource(updater::FoundUpdate u) : update(std::move(u)) {}
  updater::FoundUpdate update;
};

// Keeps a downloaded installer until an install call names it by id.
struct BytesResource : bridge::Resource {
  explicit BytesResource(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  std::vector<uint8_t> bytes;
};

// Gives none when args is not an object, or the key is missing or not an unsigned number, so a
// negative or text id is rejected here.
std::optional<uint32_t> rid_arg(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint32_t>();
}

// The headers an argument object carries besides the call's own.
text::Headers arg_headers(const plugins::PluginCall& call) {
  // The call's own headers come first and argument headers are appended, so a name given in both
  // places appears twice.
  text::Headers out = call.headers;
  if (!call.args.is_object()) return out;
  auto h = call.args.find("headers");
  if (h == call.args.end()) return out;
  // An array goes through bridge::call_headers; an object adds only its string values, e.g.
  // {"A":"1","B":2} adds A alone.
  if (h->is_array()) {
    for (auto& pair : bridge::call_headers(*h)) out.push_back(std::move(pair));
  } else if (h->is_object()) {
    for (auto it = h->begin(); it != h->end(); ++it)
      if (it.value().is_string()) out.emplace_back(it.key(), it.value().get<std::string>());
  }
  return out;
}

}  // namespace

void UpdaterPlugin::run_check(const updater::Updater& u, bridge::ResourceTable& resources,
                              LatestFound& latest, const text::Headers& headers,
                              const plugins::PluginResponder& respond) {
  auto result = u.check(headers);
  if (auto* err = std::get_if<std::string>(&result)) {
    respond(PluginReply::failure(*err));
    return;
  }
  auto& found = std::get<std::optional<updater::FoundUpdate>>(result);
  if (!found) {
    respond(PluginReply::success());
    return;
  }
  // The found update is moved into the resource, so later reads go through kept->update.
  auto kept = std::make_shared<UpdateResource>(std::move(*found));
  const uint32_t rid = resources.add(kept);
  std::optional<uint32_t> replaced;
  {
    std::lock_guard lock(latest.mu);
    // Swapping under the lock gives two checks that finish together distinct old ids to close, so
    // none is closed twice or missed.
    replaced = std::exchange(latest.rid, rid);
  }
  // A download already under way keeps its own hold on the update.
  if (replaced) resources.close(*replaced);
  respond(PluginReply::success(updater::host_update_info(kept->update, rid)));
}

std::optional<std::string> UpdaterPlugin::init(const nlohmann::json& settings,
                                               const plugins::PluginContext& context) {
  bridge_ = context.bridge;
  if (!bridge_ || !context.host) return std::string("the page bridge is not installed");
  auto parsed = updater::parse_updater_settings(settings);
  if (auto* err = std::get_if<std::string>(&parsed)) return *err;
  updater::Updater::Environment env;
  env.app_name = context.host->package.name;
  env.current_version = context.host->version;
  // prepare_ runs after every field is filled, so it can replace any of them.
  env.target = updater::current_target();
  env.app_args = platform::own_arguments();
  env.start_installer = &updater::start_installer;
  env.exit_process = [] { platform::exit_now(0); };
  if (prepare_) prepare_(env);
  updater_ = std::make_shared<const updater::Updater>(
      std::move(std::get<updater::UpdaterSettings>(parsed)), std::move(env));
  return std::nullopt;
}

void UpdaterPlugin::handle(plugins::PluginCall call, plugins::PluginResponder respond) {
  if (call.command == "check") return check(std::move(call), std::move(respond));
  if (call.command == "download_and_install")
    return download_and_install(std::move(call), std::move(respond), true);
  if (call.command == "download")
    return download_and_install(std::move(call), std::move(respond), false);
  if (call.command == "install") return install(std::move(call), std::move(respond));
  // Any other command fails and names the command it got.
  respond(PluginReply::failure("Command " + call.command + " not found"));
}

void UpdaterPlugin::check(plugins::PluginCall call, plugins::PluginResponder respond) {
  auto resources = bridge_->shared_resources();
  // Headers are collected before posting, since the call itself is not carried into the task.
  bridge_->workers().post([u = updater_, resources, latest = latest_, headers = arg_headers(call),
                           respond = std::move(respond)] {
    run_check(*u, *resources, *latest, headers, respond);
    // A large manifest leaves this worker's heap at its peak otherwise.
    platform::return_free_memory();
  });
}

void UpdaterPlugin::download_and_install(plugins::PluginCall call, plugins::PluginResponder respond,
                                         bool install) {
  auto rid = rid_arg(call.args, "rid");
  auto channel_id =
      call.args.is_object()
          ? bridge::Channel::parse_argument(call.args.value("onEvent", nlohmann::json()))
          : std::nullopt;
  // Both the update id and the event channel are required, and they are checked before any
  // resource lookup.
  if (!rid || !channel_id) {
    respond(
        PluginReply::failure("invalid args `rid` or `onEvent` for command `" + call.command + "`"));
    return;
  }
  // The lookup happens before posting; the task's shared pointer keeps the update alive even if a
  // newer check closes this id meanwhile.
  auto update = bridge_->resources().get<UpdateResource>(*rid);
  if (!update) {
    respond(PluginReply::failure("resource id " + std::to_string(*rid) + " is invalid"));
    return;
  }
  auto resources = bridge_->shared_resources();
  bridge_->workers().post([u = updater_, update, resources, install,
                           channel = bridge_->channel(*channel_id), headers = arg_headers(call),
                           respond = std::move(respond)]() mutable {
    // Each download event reaches the page as JSON on the channel while the bytes arrive.
    auto bytes = u->download(update->update, headers,
                             [&](const updater::DownloadEvent& e) { channel.send(e.to_json()); });
    // Nothing more follows on the channel: the page may let its listener go.
    channel.close();
    if (auto* err = std::get_if<std::string>(&bytes)) {
      respond(PluginReply::failure(*err));
      return;
    }
    auto& buffer = std::get<std::vector<uint8_t>>(bytes);
    if (!install) {
      // Without install, the bytes become a new resource whose id answers the call; the page then
      // passes it, with the update id, to install.
      uint32_t bytes_rid = resources->add(std::make_shared<BytesResource>(std::move(buffer)));
      respond(PluginReply::success(bytes_rid));
      return;
    }
    // On success the process ends here and the call is never answered.
    respond(PluginReply::failure(u->install(update->update, std::move(buffer))));
  });
}

void UpdaterPlugin::install(plugins::PluginCall call, plugins::PluginResponder respond) {
  auto update_rid = rid_arg(call.args, "updateRid");
  auto bytes_rid = rid_arg(call.args, "bytesRid");
  if (!update_rid || !bytes_rid) {
    respond(PluginReply::failure("invalid args `updateRid` or `bytesRid` for command `install`"));
    return;
  }
  auto update = bridge_->resources().get<UpdateResource>(*update_rid);
  auto bytes = bridge_->resources().get<BytesResource>(*bytes_rid);
  if (!update || !bytes) {
    // The reported id is the first lookup that failed: the update id when it is missing, otherwise
    // the bytes id.
    respond(PluginReply::failure(
        "resource id " + std::to_string(update ? *bytes_rid : *update_rid) + " is invalid"));
    return;
  }
  // install takes its bytes by value, so it gets a copy of the stored bytes and the resource keeps
  // its own.
  bridge_->workers().post([u = updater_, update, bytes, respond = std::move(respond)] {
    // The bytes are checked again here: nothing starts without a valid signature.
    respond(PluginReply::failure(u->install(update->update, bytes->bytes)));
  });
}

}  // namespace orvane::host::plugins
