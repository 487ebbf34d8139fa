// What a window is made from: its settings under the window layer's keys and
// its icon. Data only, so the configuration can describe the window without
// knowing the layer that makes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::host::runtime {

// Sizes in logical pixels; width and height are the content area's.
struct WindowSettings {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  std::optional<double> x, y;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, visible = true, decorations = true, transparent = false;
  bool always_on_top = false, skip_taskbar = false;
  bool drag_drop_enabled = true;  // false: drops reach the page's own handling
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool incognito = false;
  std::optional<std::string> data_directory, user_agent, proxy_url, theme, background_color;
  std::optional<bool> devtools;
};

struct WindowIcon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, top row first
};

}  // namespace orvane::host::runtime
