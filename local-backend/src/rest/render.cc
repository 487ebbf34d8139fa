/*
 * Turns the single result row of a planned statement into an HTTP response. render first checks
 * the size guard and reads the optional total. It then routes procedure calls, writes that return
 * no rows and row-returning statements to their own helpers, each setting status, body and
 * headers. Row answers arrive as one row of (json text, row count[, total]), which read_rows
 * unpacks. A single-object request demands exactly one row and has the outer array brackets
 * stripped.
 */
#include "rest/render.h"

#include <string>

namespace orvane::local::rest {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kObjectJson = "application/vnd.pgrst.object+json; charset=utf-8";

// A one-row answer of (json text, row count).
struct Rows {
  std::string json;
  long long count = 0;
};

// A missing row or a null first cell means no rows and is answered as []; the count is read only
// when a second column exists.
Rows read_rows(const db::Result& res) {
  Rows out;
  if (res.rows() > 0 && !res.is_null(0, 0))
    out.json = std::string(res.get(0, 0));
  else
    out.json = "[]";
  if (res.cols() > 1 && res.rows() > 0) out.count = std::stoll(std::string(res.get(0, 1)));
  return out;
}

ApiError not_one(long long n) {
  return ApiError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                  "The result contains " + std::to_string(n) + " rows");
}

// "[a, b]" as json_agg writes it -> "a" when it holds one element.
std::string only_element(const std::string& array_text) {
  // Keeps what lies between the first [ and the last ], so [{"a":1}] gives {"a":1}; callers use it
  // only after checking that the count is 1.
  auto first = array_text.find('[');
  auto last = array_text.rfind(']');
  return array_text.substr(first + 1, last - first - 1);
}

std::string content_range(long long offset, long long n, long long total = -1) {
  std::string t = total < 0 ? "*" : std::to_string(total);
  if (n <= 0) return "*/" + t;
  return std::to_string(offset) + "-" + std::to_string(offset + n - 1) + "/" + t;
}

void render_rpc(Response& resp, const Call& call, const db::Result& res) {
  // A procedure returning nothing answers 204 with no body or content type. A scalar answer is the
  // first cell as-is, or null when there is none.
  if (call.rpc_shape == RpcPlan::Shape::kVoid) {
    resp.status = 204;
    return;
  }
  resp.status = 200;
  resp.headers.emplace_back("content-type", call.single ? kObjectJson : kJson);
  if (call.rpc_shape == RpcPlan::Shape::kValue) {
    resp.body = res.rows() > 0 && !res.is_null(0, 0) ? std::string(res.get(0, 0)) : "null";
    return;
  }
  Rows rows = read_rows(res);
  if (call.single && rows.count != 1) throw not_one(rows.count);
  resp.body = call.single ? only_element(rows.json) : std::move(rows.json);
}

// A write that answers no rows: its status and the number of rows it touched.
void render_count(Response& resp, const Call& call, const db::Result& res) {
  long long n = res.affected();
  // A single object asked of a mutation still demands exactly one row.
  if (call.single && n != 1) throw not_one(n);
  // Inserts answer 201 and every other write 204, with no body.
  resp.status = call.kind == Call::Kind::kInsert ? 201 : 204;
  resp.headers.emplace_back("content-range", "*/*");
}

void render_rows(Response& resp, const Call& call, const db::Result& res, long long total) {
  Rows rows = read_rows(res);
  if (call.single && rows.count != 1) throw not_one(rows.count);
  bool read = call.kind == Call::Kind::kRead;
  resp.status = call.kind == Call::Kind::kInsert ? 201 : 200;
  // A part of a counted whole is partial content, as the hosted layer answers it.
  if (read && total >= 0 && rows.count < total && !call.single) resp.status = 206;
  resp.body = call.single ? only_element(rows.json) : std::move(rows.json);
  resp.headers.emplace_back("content-type", call.single ? kObjectJson : kJson);
  resp.headers.emplace_back(
      "content-range", read ? content_range(call.offset, rows.count, total) : std::string("*/*"));
}

}  // namespace

ApiError answer_too_large() {
  return ApiError(413, "54000",
                  "The answer is larger than " + std::to_string(kMaxAnswerBytes >> 20) +
                      " MiB, the most this server sends",
                  nullptr, "Ask for fewer rows (limit) or fewer embedded resources (select)");
}

Response render(const Call& call, const db::Result& result) {
  // A row-returning statement whose first cell is empty but not null has passed the size limit,
  // since no JSON answer is empty. This is checked before anything else reads the result.
  if (call.stmt.returns_rows && result.rows() > 0 && result.cols() > 0 && !result.is_null(0, 0) &&
      result.get(0, 0).empty())
    throw answer_too_large();
  long long total = -1;
  // The total sits in a third column only when the plan asked for it; otherwise it stays -1, which
  // content_range writes as *.
  if (call.stmt.with_total && result.rows() > 0 && result.cols() > 2)
    total = std::stoll(std::string(result.get(0, 2)));
  Response resp;
  if (call.kind == Call::Kind::kRpc)
    render_rpc(resp, call, result);
  else if (!call.stmt.returns_rows)
    render_count(resp, call, result);
  else
    render_rows(resp, call, result, total);
  if (!call.prefer.applied.empty()) {
    std::string applied;
    // The honoured preferences are joined with ", ", e.g. "return=representation, count=exact".
    for (const auto& a : call.prefer.applied) applied += (applied.empty() ? "" : ", ") + a;
    resp.headers.emplace_back("preference-applied", applied);
  }
  return resp;
}

// The error answers with its own status and a JSON body built by the error itself.
Response error_response(const ApiError& e) {
  Response r;
  r.status = e.status;
  r.headers.emplace_back("content-type", kJson);
  r.body = e.body();
  return r;
}

}  // namespace orvane::local::rest
