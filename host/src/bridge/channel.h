// Messages from the host to a page channel: numbered in sending order,
// pushed into the page, or kept for the page to fetch when they are large.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::host::bridge {

// Evaluates scripts in the page from any thread; after detach() nothing more
// reaches the page (the window is gone).
class PageLink {
 public:
  using Eval = std::function<void(std::string)>;
  explicit PageLink(Eval eval) : eval_(std::move(eval)) {}

  void eval(std::string script);
  void detach();

  // Calls the page's callback `id` with `payload` (JSON text).
  void run_callback(uint32_t id, std::string_view payload);

 private:
  std::mutex mu_;
  Eval eval_;
};

// A kept message: its body and how to read it.
struct KeptMessage {
  std::string content_type;  // "application/json" or "application/octet-stream"
  std::string body;
};

class ChannelData {
 public:
  uint32_t keep(KeptMessage message);
  std::optional<KeptMessage> take(uint32_t id);

 private:
  std::mutex mu_;
  std::map<uint32_t, KeptMessage> items_;
};

// JSON text safe to embed in a script (invalid UTF-8 replaced).
std::string to_json_text(const nlohmann::json& value);

class Channel {
 public:
  Channel(uint32_t id, std::shared_ptr<PageLink> page, std::shared_ptr<ChannelData> data);

  // The channel named by an argument "__CHANNEL__:<n>", if it is one.
  static std::optional<uint32_t> parse_argument(const nlohmann::json& argument);

  uint32_t id() const { return id_; }
  void send(const nlohmann::json& message);
  void send_bytes(std::string bytes);
  // Tells the page that no message follows the last one sent.
  void close();

 private:
  struct State {
    std::mutex mu;
    uint32_t next_index = 0;
  };
  uint32_t id_;
  std::shared_ptr<PageLink> page_;
  std::shared_ptr<ChannelData> data_;
  std::shared_ptr<State> state_;
};

}  // namespace orvane::host::bridge
