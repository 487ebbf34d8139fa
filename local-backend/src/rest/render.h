// The answer to a planned call from what its statement returned: status,
// body and the headers REST clients read (Content-Type, Content-Range,
// Preference-Applied), and errors in their JSON shape.
#pragma once

#include "db/db.h"
#include "rest/call.h"
#include "rest/errors.h"
#include "rest/rest.h"

namespace orvane::local::rest {

// Throws ApiError (406) when one object was asked for and the rows are not one.
Response render(const Call& call, const db::Result& result);

// An answer past kMaxAnswerBytes, refused as the database refuses a value past
// its own limits (54000); the memory it would take is the reason, so 413.
ApiError answer_too_large();

Response error_response(const ApiError& e);

}  // namespace orvane::local::rest
