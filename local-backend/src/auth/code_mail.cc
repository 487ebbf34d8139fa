/*
 * Builds the Portuguese e-mail that carries a sign-in code and states the code's lifetime in whole
 * minutes.
 */
#include "auth/code_mail.h"

#include <algorithm>

namespace orvane::local::auth {

Mail code_mail(const std::string& email, const std::string& code, std::int64_t lifetime_seconds) {
  // Whole minutes, rounded down but never below one: 150 seconds reads as 2 minutos and 30 seconds
  // as 1 minuto.
  std::int64_t minutes = std::max<std::int64_t>(1, lifetime_seconds / 60);
  return Mail{
      email, "Seu código de acesso ao Orvane Dezi",
      "Seu código de acesso é " + code + ".\n\nEle vale por " + std::to_string(minutes) +
          (minutes == 1 ? " minuto" : " minutos") +
          " e só pode ser usado uma vez. Se você não pediu este código, ignore este e-mail."};
}

}  // namespace orvane::local::auth
