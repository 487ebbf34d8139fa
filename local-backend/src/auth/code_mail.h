// The e-mail that carries a sign-in code, in the words the student reads.
#pragma once

#include <cstdint>
#include <string>

#include "auth/outbox.h"

namespace orvane::local::auth {

Mail code_mail(const std::string& email, const std::string& code, std::int64_t lifetime_seconds);

}  // namespace orvane::local::auth
