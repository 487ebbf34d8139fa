// The names the page bridge and the host agree on.
#pragma once

#include <cstddef>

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

// The most a page call may carry, checked before anything copies or writes it
// again: the longest body, and the deepest nesting of its JSON arguments. The
// page's own calls are a few hundred bytes, three levels deep.
inline constexpr size_t kMaxCallBytes = 1024 * 1024;
inline constexpr int kMaxCallDepth = 32;
// A fallback message holds the call in one more level, and bytes as numbers of
// up to three digits and a comma each.
inline constexpr size_t kMaxMessageBytes = 4 * kMaxCallBytes + 64 * 1024;
inline constexpr int kMaxMessageDepth = kMaxCallDepth + 1;

// Channel messages above these sizes are kept for the page to fetch.
inline constexpr size_t kMaxPushedJson = 8191;
inline constexpr size_t kMaxPushedBytes = 1023;

}  // namespace orvane::host::bridge
