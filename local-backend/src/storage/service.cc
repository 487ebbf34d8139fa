#include "storage/service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unordered_set>

#include "auth/jwt.h"
#include "auth/store.h"
#include "storage/multipart.h"
#include "storage/paths.h"
#include "storage/range.h"
#include "util/crc32c.h"
#include "util/digest.h"
#include "util/fd.h"
#include "util/json.h"
#include "util/text.h"

namespace orvane::local::storage {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMultipartSlack = 64 * 1024;  // form fields around the file part

// Copies a window of one file to the end of another, in the kernel where it can.
// What is copied is written out as it goes, without waiting, so that the
// copy's sync has little left.
bool copy_range(int from, std::uint64_t offset, std::uint64_t length, int to) {
  constexpr std::uint64_t kStep = 16 << 20;
  loff_t in = static_cast<loff_t>(offset);
  std::uint64_t copied = 0;
  while (length > 0) {
    ssize_t n = ::copy_file_range(from, &in, to, nullptr, std::min(length, kStep), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ::sync_file_range(to, static_cast<off_t>(copied), n, SYNC_FILE_RANGE_WRITE);
    copied += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  constexpr std::size_t kBuf = 256 * 1024;
  std::unique_ptr<char[]> owner;  // only where the kernel could not copy
  while (length > 0) {            // where the kernel could not, or stopped short
    if (!owner) owner.reset(new char[kBuf]);
    char* buf = owner.get();
    std::size_t got;
    if (!util::read_at(from, buf, std::min<std::uint64_t>(length, kBuf),
                       static_cast<std::uint64_t>(in), got) ||
        got == 0)
      return false;
    for (std::string_view rest(buf, got); !rest.empty();) {
      ssize_t n = ::write(to, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    in += static_cast<loff_t>(got);
    length -= got;
  }
  return true;
}

bool write_file(const fs::path& path, std::string_view data) {
  util::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return fd && fd.write_all(data) && fd.close();
}

// Hands a file to a form reader from start to end: its size and check value.
std::optional<std::pair<std::uint64_t, std::uint32_t>> read_through(int fd, FormReader& reader) {
  util::Crc32c check;
  std::string block(1 << 20, '\0');
  std::uint64_t total = 0;
  for (;;) {
    std::size_t got;
    if (!util::read_at(fd, block.data(), block.size(), total, got)) return std::nullopt;
    if (got == 0) break;
    std::string_view piece(block.data(), got);
    check.update(piece);
    reader.take(piece);
    total += got;
  }
  return std::pair(total, check.value());
}

// The check value of the file's bytes if it holds exactly `size` of them and
// they are on disk. The bytes are read back while the sync runs, from pages
// still in memory: the two take about as long as the sync alone.
std::optional<std::uint32_t> settle(const FileCalls& calls, const fs::path& path,
                                    std::uint64_t size) {
  util::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size)
    return std::nullopt;
  bool synced = false;
  std::thread sync([&] { synced = calls.fdatasync(fd.get()) == 0; });
  util::Crc32c check;
  // Not a static per-thread buffer: every worker thread would hold it zeroed.
  constexpr std::size_t kBuf = 256 * 1024;
  std::unique_ptr<char[]> owner(new char[kBuf]);
  char* buf = owner.get();
  std::uint64_t total = 0;
  bool read_ok = true;
  for (;;) {
    std::size_t got;
    if (!util::read_at(fd.get(), buf, kBuf, total, got)) {
      read_ok = false;
      break;
    }
    if (got == 0) break;
    check.update(std::string_view(buf, got));
    total += got;
  }
  sync.join();
  if (!read_ok || !synced || total != size) return std::nullopt;
  return check.value();
}

// Makes a rename into the folder last across a power cut, as its row will.
bool sync_folder(const FileCalls& calls, const fs::path& folder) {
  util::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && calls.fsync(fd.get()) == 0;
}

// A file this request made, removed unless it was handed on.
class OwnedFile {
 public:
  explicit OwnedFile(fs::path path = {}) : path_(std::move(path)) {}
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() { own({}); }
  void own(fs::path path) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(path);
  }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// The insert that stores an object's row; the trial before the body sends
// the same statement, so both meet the same storage rules.
std::string write_sql(bool upsert) {
  std::string sql =
      "insert into storage.objects (bucket_id, name, owner, metadata, version) values ($1, $2, "
      "$3::uuid, $4::jsonb, $5)";
  if (upsert)
    sql +=
        " on conflict (bucket_id, name) do update set metadata = excluded.metadata, "
        "owner = excluded.owner, version = excluded.version, updated_at = now()";
  return sql + " returning id";
}

// A lost link or a stopping server: the commit may or may not have happened.
bool outcome_unknown(const db::Error& e) {
  return e.sqlstate.starts_with("08") || e.sqlstate.starts_with("57P");
}

// "3600" or "max-age=3600" or "no-cache" → a Cache-Control value.
std::string cache_control_of(std::string_view given) {
  std::string v(given);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\r' || v.back() == '\n')) v.pop_back();
  if (v.empty()) return "max-age=3600";
  bool digits = std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) return "max-age=" + v;
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x20) return "max-age=3600";
  return v;
}

std::string media_type_of(std::string_view content_type) {
  return std::string(text::trim(text::lower(content_type.substr(0, content_type.find(';'))), " "));
}

http::Response refusal_response(const auth::Refusal& r) {
  return storage_error(r.status, "Unauthorized", r.message);
}

http::Response db_failure(const db::Error& e) {
  if (e.sqlstate == "42501" || e.sqlstate == "P0001")
    return storage_error(403, "Unauthorized", "new row violates row-level security policy");
  if (e.sqlstate.starts_with("08") || e.sqlstate.starts_with("57P"))
    return storage_error(503, "DatabaseUnavailable", "The database is not available");
  // A value the caller sent that the database cannot take, e.g. a token's sub that is no uuid.
  if (e.sqlstate.starts_with("22")) return storage_error(400, "InvalidRequest", "Invalid input");
  return storage_error(500, "InternalError", "Internal error");
}

http::Response mismatch() {
  return storage_error(500, "InternalError", "The stored object does not match the upload");
}

http::Response too_large() {
  return storage_error(413, "Payload too large", "The object exceeded the maximum allowed size");
}

http::Response not_utf8() {
  return storage_error(400, "InvalidRequest", "Content-Type and Cache-Control must be UTF-8 text");
}

http::Response type_refused(std::string_view content_type) {
  if (!text::valid_utf8(content_type)) return not_utf8();
  return storage_error(400, "invalid_mime_type",
                       "mime type " + media_type_of(content_type) + " is not supported");
}

// The body length a head declares; none for a chunked body or a malformed value.
std::optional<std::uint64_t> declared_length(const http::Request& head) {
  if (!head.has_header("content-length") || head.has_header("transfer-encoding"))
    return std::nullopt;
  std::string_view v = text::trim(head.header("content-length"), " \t");
  if (v.empty() || v.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

http::Response write_failure(const db::Error& e) {
  if (e.sqlstate == "23505") return storage_error(409, "Duplicate", "The resource already exists");
  return db_failure(e);
}

}  // namespace

http::Response storage_error(int status, std::string_view error, std::string_view message) {
  json body = {{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}};
  return http::json_response(status, body.dump());
}

bool mime_allowed(std::string_view content_type, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return true;
  std::string t = media_type_of(content_type);
  for (const auto& a : allowed) {
    std::string want = media_type_of(a);
    if (want == t) return true;
    if (want.size() > 2 && want.ends_with("/*") && t.starts_with(want.substr(0, want.size() - 1)))
      return true;
  }
  return false;
}

Service::Service(db::Pool& pool, Settings settings) : pool_(pool), settings_(std::move(settings)) {
  fs::create_directories(settings_.root / "tmp");
  fs::create_directories(objects());
  recover();
}

void Service::recover() {
  // Bodies spooled by requests that a stop cut short.
  for (const auto& entry : fs::directory_iterator(spool_dir())) fs::remove_all(entry.path());

  auto conn = pool_.acquire();
  conn->exec("alter table storage.objects add column if not exists version text");
  // A commit sent before a stop may still be finishing: wait for every
  // transaction open now, or leave the files for the next start.
  auto open = conn->exec(
      "select coalesce(string_agg(x::text, ','), '') from pg_snapshot_xip(pg_current_snapshot()) "
      "x");
  std::string xids(open.get(0, 0));
  for (int i = 0; !xids.empty(); ++i) {
    auto r = conn->exec(
        "select count(*) from unnest(string_to_array($1, ',')::xid8[]) x "
        "where pg_xact_status(x) = 'in progress'",
        {xids});
    if (r.get(0, 0) == "0") break;
    if (i == 50) {
      std::fprintf(stderr, "storage: open transactions; unnamed files are kept until next start\n");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto rows = conn->exec("select bucket_id, name, coalesce(version, '') from storage.objects");
  std::unordered_set<std::string> named;
  for (int i = 0; i < rows.rows(); ++i)
    named.insert(object_file(objects(), rows.get(i, 0), rows.get(i, 1), rows.get(i, 2)).string());
  // Versions whose row never committed, and versions replaced or removed just
  // before a stop.
  for (const auto& entry : fs::recursive_directory_iterator(objects()))
    if (entry.is_regular_file() && !named.contains(entry.path().string())) fs::remove(entry.path());
}

std::optional<Service::Bucket> Service::bucket(const std::string& id) {
  auto conn = pool_.acquire();
  auto r = conn->exec(
      "select id, public, file_size_limit, coalesce(array_to_json(allowed_mime_types), '[]')::text "
      "from storage.buckets where id = $1",
      {id});
  if (r.rows() == 0) return std::nullopt;
  Bucket b;
  b.id = r.get(0, 0);
  b.is_public = r.get(0, 1) == "t";
  if (!r.is_null(0, 2)) b.size_limit = std::stoull(std::string(r.get(0, 2)));
  for (auto& t : json::parse(r.get(0, 3))) b.allowed_types.push_back(t.get<std::string>());
  return b;
}

std::variant<Service::Target, http::Response> Service::target(const http::Request& head,
                                                              std::string_view rest) {
  auto who = auth::identify(head, settings_.jwt_secret, auth::unix_now());
  if (auto* r = std::get_if<auth::Refusal>(&who)) return refusal_response(*r);
  auto ref = parse_object_ref(rest);
  if (!ref) return storage_error(400, "InvalidKey", "Invalid key: the object name is not allowed");
  auto b = bucket(ref->bucket);
  if (!b) return storage_error(404, "Bucket not found", "Bucket not found");
  bool upsert = head.method == "PUT" || text::lower(head.header("x-upsert")) == "true";
  return Target{std::move(std::get<auth::Identity>(who)), std::move(*ref), std::move(*b), upsert};
}

// The row the upload would write, inserted under the caller's role and rolled
// back: refused here, the upload is refused before its body.
std::optional<http::Response> Service::trial_write(const Target& t) {
  struct Allowed {};
  db::Param owner;
  if (t.caller.is_user()) owner = t.caller.user_id;
  try {
    auto conn = pool_.acquire();
    db::in_transaction(*conn, t.caller.role, t.caller.claims_json, [&](db::Connection& c) {
      c.exec(write_sql(t.upsert), {t.ref.bucket, t.ref.name, owner, "{}", db::Param()});
      throw Allowed{};
    });
  } catch (const Allowed&) {
    return std::nullopt;
  } catch (const db::Error& e) {
    return write_failure(e);
  }
  return std::nullopt;
}

http::BodyPlan Service::plan(const http::Request& head, std::string_view path) {
  http::BodyPlan p;
  p.limit = 1 << 20;  // JSON bodies of sign and remove
  bool is_upload = (head.method == "POST" || head.method == "PUT") && path.starts_with("object/") &&
                   !path.starts_with("object/sign/") && !path.starts_with("object/list/") &&
                   !path.starts_with("object/move") && !path.starts_with("object/copy") &&
                   !path.starts_with("object/upload/");
  if (!is_upload) return p;
  try {
    auto t = target(head, path.substr(7));
    if (auto* refused = std::get_if<http::Response>(&t)) {
      p.refusal = std::move(*refused);
      return p;
    }
    const auto& to = std::get<Target>(t);
    if ((p.refusal = trial_write(to))) return p;
    const std::uint64_t limit =
        std::min(to.bucket.size_limit.value_or(settings_.max_upload), settings_.max_upload);
    // What the head already says is refused now, before any of the body: a
    // form's file part may take the limit, its fields the slack.
    std::string content_type(head.header("content-type"));
    bool form = multipart_boundary(content_type).has_value();
    if (auto declared = declared_length(head);
        declared && *declared > limit + (form ? kMultipartSlack : 0)) {
      p.refusal = too_large();
      return p;
    }
    if (!form && !mime_allowed(content_type.empty() ? "application/octet-stream" : content_type,
                               to.bucket.allowed_types)) {
      p.refusal = type_refused(content_type);
      return p;
    }
    p.spool_to_file = true;
    p.limit = limit + kMultipartSlack;
    // A form is read as it arrives: its file part's digest is ready with its
    // last byte, and its data is in a file of its own, as a raw body's is.
    if (form)
      p.observer = std::make_shared<FormReader>(*multipart_boundary(content_type), spool_dir());
  } catch (const db::Error& e) {
    // Without the database nothing could be stored: say so now, not after the body.
    p.refusal = db_failure(e);
  }
  return p;
}

http::Response Service::handle(const http::Request& request, std::string_view path) {
  const std::string& m = request.method;
  try {
    if (path.starts_with("object/public/") && (m == "GET" || m == "HEAD"))
      return read_public(request, path.substr(14));
    if (path.starts_with("object/sign/") && (m == "GET" || m == "HEAD"))
      return read_signed(request, path.substr(12));
    if (path.starts_with("object/sign/") && m == "POST") return sign(request, path.substr(12));
    if (path.starts_with("object/authenticated/") && (m == "GET" || m == "HEAD"))
      return read_as_caller(request, path.substr(21));
    if (path.starts_with("object/") && (m == "POST" || m == "PUT"))
      return upload(request, path.substr(7));
    if (path.starts_with("object/") && m == "DELETE") return remove(request, path.substr(7));
    if (path.starts_with("object/") && (m == "GET" || m == "HEAD"))
      return read_as_caller(request, path.substr(7));
    return storage_error(404, "not_found", "Route not found");
  } catch (const db::Error& e) {
    return db_failure(e);
  }
}

http::Response Service::upload(const http::Request& request, std::string_view rest) {
  auto t = target(request, rest);
  if (auto* refused = std::get_if<http::Response>(&t)) return std::move(*refused);
  const auto& [caller, ref, b, upsert] = std::get<Target>(t);
  if (request.body_too_large) return too_large();
  const std::uint64_t limit = b.size_limit.value_or(settings_.max_upload);

  std::string content_type(request.header("content-type"));
  std::string cache_control = cache_control_of(
      request.header("cache-control")
          .substr(text::lower(request.header("cache-control")).starts_with("max-age=") ? 8 : 0));
  // What was received: the stored file must hold exactly these bytes, which
  // its check value read back confirms. A form's file part, written out by its
  // reader as it arrived or else copied out of the spooled form, is checked
  // against what the reader saw arrive.
  fs::path staged;
  std::uint64_t size = request.body_size;
  std::string digest = request.body_digest;
  std::uint32_t expected = request.body_check;
  OwnedFile staged_copy;
  auto new_stage = [&] {
    staged = spool_dir() / ("part-" + text::random_hex(12));
    staged_copy.own(staged);
  };

  if (auto boundary = multipart_boundary(content_type)) {
    if (request.body_file.empty())
      return storage_error(400, "InvalidRequest", "Could not read the upload");
    util::Fd form(::open(request.body_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!form) return mismatch();
    auto reader = std::dynamic_pointer_cast<FormReader>(request.body_observer);
    if (!reader) {
      // Not read as it arrived: read from the spool, which must then hold
      // what was received.
      reader = std::make_shared<FormReader>(*boundary);
      auto spooled = read_through(form.get(), *reader);
      if (!spooled || spooled->first != size || spooled->second != request.body_check)
        return mismatch();
    }
    auto parts = reader->parts();
    if (!parts) return storage_error(400, "InvalidRequest", "Malformed multipart body");
    const Part* file = nullptr;
    for (const auto& p : *parts) {
      if (p.name == "cacheControl") cache_control = cache_control_of(p.value);
      if (takes_file_place(p, file != nullptr)) file = &p;
    }
    if (!file) return storage_error(400, "InvalidRequest", "The form has no file");
    content_type = file->content_type.empty() ? "application/octet-stream" : file->content_type;
    if (!file->file.empty()) {
      // Written out as it arrived: like a raw body, only its sync and check remain.
      staged = reader->release_file();
      staged_copy.own(staged);
      if (staged != file->file) return mismatch();
    }
    if (file->size > limit) return too_large();
    if (staged.empty()) {
      new_stage();
      util::Fd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      if (!out) return storage_error(500, "InternalError", "Could not store the object");
      if (!copy_range(form.get(), file->offset, file->size, out.get()) || !out.close())
        return mismatch();  // the spool is shorter than what arrived
    }
    size = file->size;
    digest = file->digest;
    expected = file->check;
  } else {
    if (content_type.empty()) content_type = "application/octet-stream";
    if (!request.body_file.empty()) {
      staged = request.body_file;
    } else {
      new_stage();
      if (!write_file(staged, request.body))
        return storage_error(500, "InternalError", "Could not store the object");
      size = request.body.size();
      digest = util::Digest::of(request.body);
      expected = util::Crc32c::of(request.body);
    }
  }

  if (size > limit) return too_large();
  if (!mime_allowed(content_type, b.allowed_types)) return type_refused(content_type);

  // Both become the object's metadata text and headers of every read.
  if (!text::valid_utf8(content_type) || !text::valid_utf8(cache_control)) return not_utf8();

  // The new version goes under a name of its own before its row commits; the
  // version it replaces is removed only after.
  std::string version = text::random_hex(16);
  fs::path file = object_file(objects(), ref.bucket, ref.name, version);
  if (settle(settings_.files, staged, size) != expected) return mismatch();
  fs::create_directories(file.parent_path());
  if (::rename(staged.c_str(), file.c_str()) != 0)
    return storage_error(500, "InternalError", "Could not store the object");
  staged_copy.release();
  OwnedFile stored(file);
  if (!sync_folder(settings_.files, file.parent_path()))
    return storage_error(500, "InternalError", "Could not store the object");

  json metadata = {{"eTag", "\"" + digest + "\""}, {"size", size},
                   {"mimetype", content_type},     {"cacheControl", cache_control},
                   {"contentLength", size},        {"httpStatusCode", 200}};
  db::Param owner;
  if (caller.is_user()) owner = caller.user_id;
  std::string id;
  std::optional<std::string> replaced;  // the version the row named before
  try {
    auto conn = pool_.acquire();
    id = db::in_transaction(*conn, caller.role, caller.claims_json, [&](db::Connection& c) {
      // One writer of a name at a time, so each learns the version it replaces.
      c.defer("select pg_advisory_xact_lock(hashtextextended($1 || '/' || $2, 0))",
              {ref.bucket, ref.name});
      auto before = c.exec(
          "select coalesce(version, '') from storage.objects where bucket_id = $1 and name = $2",
          {ref.bucket, ref.name});
      if (before.rows() > 0) replaced = std::string(before.get(0, 0));
      auto r = c.exec(write_sql(upsert), {ref.bucket, ref.name, owner, metadata.dump(), version});
      return std::string(r.get(0, 0));
    });
  } catch (const db::Error& e) {
    // Unsure whether the row committed: the file stays, and a start removes
    // it if no row names it.
    if (outcome_unknown(e)) stored.release();
    return write_failure(e);
  }
  stored.release();
  if (replaced) ::unlink(object_file(objects(), ref.bucket, ref.name, *replaced).c_str());
  return http::json_response(200, json{{"Key", ref.bucket + "/" + ref.name}, {"Id", id}}.dump());
}

http::Response Service::remove(const http::Request& request, std::string_view rest) {
  auto who = auth::identify(request, settings_.jwt_secret, auth::unix_now());
  if (auto* r = std::get_if<auth::Refusal>(&who)) return refusal_response(*r);
  const auto& caller = std::get<auth::Identity>(who);

  std::string bucket_id;
  json names = json::array();
  if (auto slash = rest.find('/'); slash != std::string_view::npos) {  // one object by its address
    auto ref = parse_object_ref(rest);
    if (!ref)
      return storage_error(400, "InvalidKey", "Invalid key: the object name is not allowed");
    bucket_id = ref->bucket;
    names.push_back(ref->name);
  } else {
    auto decoded = text::percent_decode(rest);
    if (!decoded || !valid_bucket_id(*decoded))
      return storage_error(400, "InvalidRequest", "Invalid bucket");
    bucket_id = *decoded;
    auto body = json_text::parse(request.body);
    if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array())
      return storage_error(400, "InvalidRequest", "body must have a prefixes array");
    if (body["prefixes"].size() > 1000)
      return storage_error(400, "InvalidRequest", "At most 1000 prefixes");
    for (auto& p : body["prefixes"])
      if (p.is_string() && valid_object_name(p.get<std::string>())) names.push_back(p);
  }
  if (!bucket(bucket_id)) return storage_error(404, "Bucket not found", "Bucket not found");

  auto conn = pool_.acquire();
  auto [deleted, versions] =
      db::in_transaction(*conn, caller.role, caller.claims_json, [&](db::Connection& c) {
        auto r = c.exec(
            "with d as (delete from storage.objects where bucket_id = $1 and name in "
            "(select json_array_elements_text($2::json)) returning *) "
            "select coalesce(json_agg(json_build_object('name', name, 'bucket_id', bucket_id, "
            "'id', id, "
            "'owner', owner, 'metadata', metadata, 'created_at', created_at, 'updated_at', "
            "updated_at, "
            "'last_accessed_at', last_accessed_at)), '[]')::text, "
            "coalesce(json_agg(json_build_array(name, coalesce(version, ''))), '[]')::text from d",
            {bucket_id, names.dump()});
        return std::pair(std::string(r.get(0, 0)), std::string(r.get(0, 1)));
      });
  // Files go once their rows are gone for good.
  for (auto& v : json::parse(versions))
    ::unlink(object_file(objects(), bucket_id, v[0].get<std::string>(), v[1].get<std::string>())
                 .c_str());
  return http::json_response(200, deleted);
}

http::Response Service::sign(const http::Request& request, std::string_view rest) {
  auto who = auth::identify(request, settings_.jwt_secret, auth::unix_now());
  if (auto* r = std::get_if<auth::Refusal>(&who)) return refusal_response(*r);
  const auto& caller = std::get<auth::Identity>(who);
  auto body = json_text::parse(request.body.empty() ? "{}" : request.body);
  if (!body.is_object()) return storage_error(400, "InvalidRequest", "body must be a JSON object");
  auto expires = body.find("expiresIn");
  if (expires == body.end() || !expires->is_number() || expires->get<double>() < 1 ||
      expires->get<double>() > 10.0 * 365 * 24 * 3600)
    return storage_error(400, "InvalidRequest", "expiresIn must be a positive number of seconds");
  std::int64_t lifetime = static_cast<std::int64_t>(expires->get<double>());

  bool batch = rest.find('/') == std::string_view::npos;
  std::string bucket_id;
  std::vector<std::string> names;
  if (batch) {
    auto decoded = text::percent_decode(rest);
    if (!decoded || !valid_bucket_id(*decoded))
      return storage_error(400, "InvalidRequest", "Invalid bucket");
    bucket_id = *decoded;
    if (!body.contains("paths") || !body["paths"].is_array() || body["paths"].size() > 1000)
      return storage_error(400, "InvalidRequest", "paths must be an array");
    for (auto& p : body["paths"])
      names.push_back(p.is_string() ? p.get<std::string>() : std::string());
  } else {
    auto ref = parse_object_ref(rest);
    if (!ref)
      return storage_error(400, "InvalidKey", "Invalid key: the object name is not allowed");
    bucket_id = ref->bucket;
    names.push_back(ref->name);
  }

  // Only what the caller may read can be signed.
  json valid = json::array();
  for (auto& n : names)
    if (valid_object_name(n)) valid.push_back(n);
  auto conn = pool_.acquire();
  std::string visible =
      db::in_transaction(*conn, caller.role, caller.claims_json, [&](db::Connection& c) {
        auto r = c.exec(
            "select coalesce(json_agg(name), '[]')::text from storage.objects where bucket_id = $1 "
            "and name in "
            "(select json_array_elements_text($2::json))",
            {bucket_id, valid.dump()});
        return std::string(r.get(0, 0));
      });
  auto readable = json::parse(visible);
  auto can_read = [&](const std::string& n) {
    return std::find(readable.begin(), readable.end(), json(n)) != readable.end();
  };
  std::int64_t now = auth::unix_now();
  auto signed_url = [&](const std::string& n) {
    std::string url = bucket_id + "/" + n;
    json claims = {{"url", url}, {"iat", now}, {"exp", now + lifetime}};
    return "/object/sign/" + url + "?token=" + auth::sign_jwt(claims, settings_.jwt_secret);
  };
  if (!batch) {
    if (!can_read(names[0])) return storage_error(404, "not_found", "Object not found");
    return http::json_response(200, json{{"signedURL", signed_url(names[0])}}.dump());
  }
  json out = json::array();
  for (auto& n : names) {
    if (can_read(n))
      out.push_back({{"error", nullptr}, {"path", n}, {"signedURL", signed_url(n)}});
    else
      out.push_back({{"error", "Either the object does not exist or you do not have access to it"},
                     {"path", n},
                     {"signedURL", nullptr}});
  }
  return http::json_response(200, out.dump());
}

http::Response Service::read_public(const http::Request& request, std::string_view rest) {
  auto ref = parse_object_ref(rest);
  if (!ref) return storage_error(400, "InvalidKey", "Invalid key: the object name is not allowed");
  auto b = bucket(ref->bucket);
  if (!b || !b->is_public) return storage_error(400, "Bucket not found", "Bucket not found");
  return serve_stored(request, *ref);
}

http::Response Service::read_signed(const http::Request& request, std::string_view rest) {
  auto ref = parse_object_ref(rest);
  if (!ref) return storage_error(400, "InvalidKey", "Invalid key: the object name is not allowed");
  auto token = http::query_param(request.query, "token");
  if (!token) return storage_error(400, "InvalidJWT", "Missing token");
  auto v = auth::verify_jwt(*token, settings_.jwt_secret, auth::unix_now());
  if (v.error == auth::JwtError::expired) return storage_error(400, "InvalidJWT", "jwt expired");
  if (!v.ok()) return storage_error(400, "InvalidJWT", "invalid signature");
  auto url = v.claims.find("url");
  if (url == v.claims.end() || !url->is_string() || *url != ref->bucket + "/" + ref->name)
    return storage_error(400, "InvalidSignature", "The url do not match the signature");
  return serve_stored(request, *ref);
}

http::Response Service::read_as_caller(const http::Request& request, std::string_view rest) {
  auto who = auth::identify(request, settings_.jwt_secret, auth::unix_now());
  if (auto* r = std::get_if<auth::Refusal>(&who)) return refusal_response(*r);
  auto ref = parse_object_ref(rest);
  if (!ref) return storage_error(400, "InvalidKey", "Invalid key: the object name is not allowed");
  return serve_stored(request, *ref, &std::get<auth::Identity>(who));
}

http::Response Service::serve_stored(const http::Request& request, const ObjectRef& ref,
                                     const auth::Identity* caller) {
  static const char* const kRow =
      "select coalesce(metadata, '{}')::text, coalesce(version, '') from storage.objects where "
      "bucket_id = $1 and name = $2";
  auto conn = pool_.acquire();
  // The version is opened once and that descriptor is what gets sent: a
  // replacement or a removal afterwards cannot take it away mid-answer. A
  // version removed between reading its row and opening it was replaced or
  // deleted meanwhile: the row read again tells which. However often that
  // happens, only the patience ends it, with the answer a removal would get.
  const auto give_up = std::chrono::steady_clock::now() + settings_.read_patience;
  for (;;) {
    auto r = caller ? db::run_alone(*conn, caller->role, caller->claims_json, kRow,
                                    {ref.bucket, ref.name})
                    : conn->exec(kRow, {ref.bucket, ref.name});
    if (r.rows() == 0) return storage_error(404, "not_found", "Object not found");
    auto file = object_file(objects(), ref.bucket, ref.name, r.get(0, 1));
    util::Fd fd(settings_.files.open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd)
      return serve(request, std::make_shared<util::Fd>(std::move(fd)), file, ref.name,
                   json::parse(r.get(0, 0)));
    if (errno != ENOENT)
      return storage_error(500, "InternalError", "The stored object could not be read");
    if (std::chrono::steady_clock::now() >= give_up)
      return storage_error(404, "not_found", "Object not found");
  }
}

http::Response Service::serve(const http::Request& request, std::shared_ptr<const util::Fd> fd,
                              const fs::path& file, const std::string& name, const json& metadata) {
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0)
    return storage_error(500, "InternalError", "The stored object could not be read");
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);

  http::Response res;
  res.set_header("content-type",
                 metadata.value("mimetype", std::string("application/octet-stream")));
  res.set_header("cache-control", metadata.value("cacheControl", std::string("no-cache")));
  if (auto etag = metadata.value("eTag", std::string()); !etag.empty())
    res.set_header("etag", etag);
  res.set_header("accept-ranges", "bytes");
  if (auto download = http::query_param(request.query, "download"))
    res.set_header("content-disposition",
                   attachment_disposition(download->empty() ? base_name(name) : *download));
  ByteRange range = request.has_header("range")
                        ? parse_range(request.header("range"), size)
                        : ByteRange{ByteRange::whole, 0, size ? size - 1 : 0};
  if (range.kind == ByteRange::unsatisfiable) {
    auto err = storage_error(416, "InvalidRange", "The requested range is not satisfiable");
    err.set_header("content-range", "bytes */" + std::to_string(size));
    return err;
  }
  if (range.kind == ByteRange::partial) {
    res.status = 206;
    res.set_header("content-range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
    res.file = http::FileWindow{file.string(), range.first, range.length(), std::move(fd)};
  } else {
    res.file = http::FileWindow{file.string(), 0, size, std::move(fd)};
  }
  return res;
}

}  // namespace orvane::local::storage
