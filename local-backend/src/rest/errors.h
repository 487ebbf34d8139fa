// Errors in the shape clients expect: {code, message, details, hint} with the
// HTTP status the hosted REST layer gives for them.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "db/db.h"

namespace orvane::local::rest {

struct ApiError : std::runtime_error {
  ApiError(int status_, std::string code_, const std::string& message,
           nlohmann::json details_ = nullptr, nlohmann::json hint_ = nullptr)
      : std::runtime_error(message),
        status(status_),
        code(std::move(code_)),
        details(std::move(details_)),
        hint(std::move(hint_)) {}
  int status;
  std::string code;
  nlohmann::json details;
  nlohmann::json hint;

  std::string body() const;
};

// The HTTP status for a database error; anonymous callers get 401 for refusals.
int status_for_sqlstate(const std::string& sqlstate, bool anonymous);
ApiError from_db_error(const db::Error& e, bool anonymous);

}  // namespace orvane::local::rest
