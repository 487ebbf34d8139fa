/*
 * Pushes host messages into the page as callback scripts through a PageLink, which a mutex lets
 * any thread use or detach. Each Channel numbers its messages from one shared counter. Bodies over
 * the push limits are parked in ChannelData under a random id, and the page is told to fetch them;
 * fetching removes them.
 */
#include "bridge/channel.h"

#include <cstring>

#include "bridge/protocol.h"
#include "platform/system.h"
#include "text/text.h"

namespace orvane::host::bridge {

// Because eval_ is called while mu_ is held, detach waits for any eval that is still running.
void PageLink::eval(std::string script) {
  std::lock_guard lock(mu_);
  if (eval_) eval_(std::move(script));
}

void PageLink::detach() {
  std::lock_guard lock(mu_);
  eval_ = nullptr;
}

void PageLink::run_callback(uint32_t id, std::string_view payload) {
  // payload is spliced in unquoted, so it must already be JSON text.
  std::string script = "window.__ORVANE_IPC__&&window.__ORVANE_IPC__.runCallback(";
  script += std::to_string(id);
  script += ",";
  script += payload;
  script += ")";
  eval(std::move(script));
}

uint32_t ChannelData::keep(KeptMessage message) {
  std::lock_guard lock(mu_);
  // Drawn at random, so that a page cannot name another channel's message
  // by counting; 0 is left out.
  uint32_t id = 0;
  // Draws again when the id is 0 or already in use.
  while (id == 0 || items_.count(id)) {
    const std::string bytes = platform::random_bytes(sizeof id);
    std::memcpy(&id, bytes.data(), sizeof id);
  }
  items_[id] = std::move(message);
  return id;
}

std::optional<KeptMessage> ChannelData::take(uint32_t id) {
  std::lock_guard lock(mu_);
  auto it = items_.find(id);
  if (it == items_.end()) return std::nullopt;
  KeptMessage m = std::move(it->second);
  items_.erase(it);
  return m;
}

std::string to_json_text(const nlohmann::json& value) {
  // The replace handler stops dump from throwing on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Channel::Channel(uint32_t id, std::shared_ptr<PageLink> page, std::shared_ptr<ChannelData> data)
    : id_(id), page_(std::move(page)), data_(std::move(data)), state_(std::make_shared<State>()) {}

std::optional<uint32_t> Channel::parse_argument(const nlohmann::json& argument) {
  if (!argument.is_string()) return std::nullopt;
  const std::string_view s = argument.get_ref<const std::string&>();
  const std::string_view prefix = kChannelPrefix;
  // For example, "__CHANNEL__:7" gives 7; a string without the prefix gives nothing.
  if (!s.starts_with(prefix)) return std::nullopt;
  return text::parse_u32(s.substr(prefix.size()));
}

void Channel::send(const nlohmann::json& message) {
  // The index is taken and the message handed on under one lock, so pushes
  // leave in index order; the page reorders anyway.
  std::lock_guard lock(state_->mu);
  uint32_t index = state_->next_index++;
  std::string text = to_json_text(message);
  // A text of 8192 bytes or more is kept, and the page gets {"index":n,"fetch":id} in its place.
  if (text.size() > kMaxPushedJson) {
    uint32_t kept = data_->keep({"application/json", std::move(text)});
    page_->run_callback(id_, to_json_text({{"index", index}, {"fetch", kept}}));
    return;
  }
  page_->run_callback(id_, "{\"index\":" + std::to_string(index) + ",\"message\":" + text + "}");
}

void Channel::send_bytes(std::string bytes) {
  std::lock_guard lock(state_->mu);
  uint32_t index = state_->next_index++;
  // Up to 1023 bytes go inline as an array of numbers.
  if (bytes.size() > kMaxPushedBytes) {
    uint32_t kept = data_->keep({"application/octet-stream", std::move(bytes)});
    page_->run_callback(id_, to_json_text({{"index", index}, {"fetch", kept}}));
    return;
  }
  nlohmann::json array = nlohmann::json::array();
  for (unsigned char c : bytes) array.push_back(c);
  page_->run_callback(id_, to_json_text({{"index", index}, {"message", array}}));
}

void Channel::close() {
  std::lock_guard lock(state_->mu);
  // The end marker takes the next unused index without advancing the counter: after messages 0 to
  // 2 it carries 3.
  page_->run_callback(id_, to_json_text({{"index", state_->next_index}, {"end", true}}));
}

}  // namespace orvane::host::bridge
