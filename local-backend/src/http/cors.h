// Cross-origin answers: the desktop page's private origin and an ordinary
// browser's origin both call the back end with the client's own headers.
#pragma once

#include "http/message.h"

namespace orvane::local::http {

// The answer to an OPTIONS preflight.
Response preflight(const Request& request);
// Adds the headers every cross-origin answer carries.
void add_cors(const Request& request, Response& response);

}  // namespace orvane::local::http
