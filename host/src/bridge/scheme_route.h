// The primary route: the page POSTs each call to the message scheme at the
// URL-encoded command key and reads the answer from the response.
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace orvane::host::bridge {

class Bridge;

// Answers one request to the message scheme.
void answer_scheme_request(Bridge& bridge, runtime::SchemeRequest request,
                           runtime::SchemeResponder respond);

// `policy` with `source` added to its "connect-src" directive (created when
// missing), so the page may reach the message scheme.
std::string policy_with_connect_source(std::string_view policy, std::string_view source);

}  // namespace orvane::host::bridge
