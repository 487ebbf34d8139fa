// The answer to a planned call from what its statement returned: status,
// body and the headers REST clients read (Content-Type, Content-Range,
// Preference-Applied), and errors in their JSON shape.
#pragma once

#include "db/db.h"
#include "rest/call.h"
#include "rest/errors.h"
#include "rest/rest.h"

namespace orvane::local::rest {

// total: the count of every matching row when the call asked for it, else -1.
// Throws ApiError (406) when one object was asked for and the rows are not one.
Response render(const Call& call, const db::Result& result, long long total);

Response error_response(const ApiError& e);

}  // namespace orvane::local::rest
