// The names the page bridge and the host agree on.
#pragma once

namespace orvane::host::bridge {

// The primary route: a POST to this scheme at the URL-encoded command key.
inline constexpr const char* kIpcScheme = "orvane-ipc";
inline constexpr const char* kIpcOrigin = "orvane-ipc://localhost";
// The fallback route: window.webkit.messageHandlers.ipc, wrapped as window.ipc.
inline constexpr const char* kMessageHandlerName = "ipc";

// Request headers of the primary route.
inline constexpr const char* kCallbackHeader = "Orvane-Callback";
inline constexpr const char* kErrorHeader = "Orvane-Error";
inline constexpr const char* kInvokeKeyHeader = "Orvane-Invoke-Key";
// The call's own headers, as URL-encoded JSON pairs, kept apart from the web
// view's own request headers.
inline constexpr const char* kCallHeadersHeader = "Orvane-Call-Headers";
// Answer header: "ok" for the success value, "error" for the refusal.
inline constexpr const char* kOutcomeHeader = "Orvane-Outcome";

// The page fetches large channel messages with this command, naming the kept
// message in the call header below.
inline constexpr const char* kChannelFetchCommand = "plugin:__orvane_channel__|fetch";
inline constexpr const char* kChannelDataHeader = "Orvane-Channel-Data";

// A channel argument travels as this prefix followed by its callback number.
inline constexpr const char* kChannelPrefix = "__CHANNEL__:";

// Channel messages above these sizes are kept for the page to fetch.
inline constexpr size_t kMaxPushedJson = 8191;
inline constexpr size_t kMaxPushedBytes = 1023;

}  // namespace orvane::host::bridge
