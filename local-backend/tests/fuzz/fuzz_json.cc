// libFuzzer target: arbitrary bytes as the JSON body of every path that reads
// one (the sign-in service's bodies, REST inserts, updates and procedure calls,
// a signed token's claims, and the shared reader the storage and outbox bodies
// use), each also wrapped 100,000 levels deep, far past what a short input can
// reach. Whatever a path accepts is copied, printed and compared as the
// handlers do; nothing may crash or throw anything but the paths' own errors.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/answers.h"
#include "auth/jwt.h"
#include "rest/call.h"
#include "rest/errors.h"
#include "rest/query.h"
#include "util/json.h"

using namespace orvane::local;

namespace {

constexpr int kDeep = 100'000;
constexpr std::string_view kSecret = "fuzz-secret-fuzz-secret-fuzz-secret";

const schema::Catalogue& catalogue() {
  static const schema::Catalogue cat = [] {
    schema::Catalogue c;
    schema::Table g;
    g.name = "grupos_inicio";
    g.columns = {{"id", "text", 'S'},
                 {"titulo", "text", 'S'},
                 {"ordem", "integer", 'N'},
                 {"extra", "jsonb", 'U'}};
    g.primary_key = {"id"};
    g.unique_keys = {{"id"}};
    c.add_table(g);
    schema::Function f;
    f.name = "marcar_passo";
    f.args = {{"p_passo_id", "uuid"}, {"p_feito", "boolean"}, {"p_extra", "jsonb"}};
    f.defaults = 1;
    c.add_function(f);
    return c;
  }();
  return cat;
}

// What a handler does with a value it accepted: copy it, print it, compare it.
void use(const nlohmann::json& value) {
  nlohmann::json copy = value;
  auto text = copy.dump();
  if (copy != value || text.empty()) __builtin_trap();
}

void auth_body(const std::string& body) {
  http::Request req;
  req.method = "POST";
  req.body = body;
  auto j = auth::json_body(req);
  if (!j) return;
  if (auto it = j->find("data"); it != j->end()) use(*it);
  use(*j);
}

void rest_body(const std::string& body) {
  const char* calls[][3] = {{"POST", "grupos_inicio", ""},
                            {"PATCH", "grupos_inicio", "id=eq.a"},
                            {"POST", "rpc/marcar_passo", ""}};
  for (const auto& [method, path, query] : calls) {
    rest::Request req{method, path, query, {{"prefer", "return=representation"}}, body};
    try {
      rest::plan_call(catalogue(), req);
    } catch (const rest::ApiError&) {
    } catch (const rest::ParseError&) {
    }
  }
}

void token_claims(const std::string& payload) {
  std::string input = auth::base64url_encode(R"({"alg":"HS256","typ":"JWT"})") + "." +
                      auth::base64url_encode(payload);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(kSecret.data()),
                              kSecret.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(input.data()),
                                input.size());
  crypto_auth_hmacsha256_final(&st, mac);
  auto token = input + "." + auth::base64url_encode({reinterpret_cast<char*>(mac), sizeof mac});
  auto r = auth::verify_jwt(token, kSecret, 0);
  if (r.ok()) use(r.claims);
}

void shared_reader(const std::string& body) {
  auto j = json_text::parse(body);
  if (!j.is_discarded()) use(j);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  static const std::string open(kDeep, '['), close(kDeep, ']');
  const std::string variants[] = {
      input,
      open + input + close,
      R"({"email":"a@example.com","data":)" + open + input + close + "}",
  };
  for (const auto& body : variants) {
    auth_body(body);
    rest_body(body);
    token_claims(body);
    shared_reader(body);
  }
  return 0;
}
