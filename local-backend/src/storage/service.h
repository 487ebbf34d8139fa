// /storage/v1: uploads (raw or multipart), removal, public, authenticated and
// signed reads with byte ranges. Rows of storage.objects are written under the
// caller's role so the definition's storage rules decide; the bytes live under
// the data folder, one file per stored version, named by the row that
// committed it. A new version's file is in place before its row commits and
// the old one is removed after, so a committed row always names a whole file;
// what a stop leaves half-done is cleaned when the service starts.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "auth/identity.h"
#include "db/db.h"
#include "http/message.h"
#include "storage/paths.h"
#include "util/fd.h"

namespace orvane::local::storage {

// The system calls that open stored versions and put them on disk; tests put
// their own in to lose a race or skip a sync on purpose.
struct FileCalls {
  std::function<int(const char* path, int flags)> open = [](const char* path, int flags) {
    return ::open(path, flags);
  };
  std::function<int(int fd)> fdatasync = ::fdatasync;
  std::function<int(int fd)> fsync = ::fsync;
};

struct Settings {
  std::filesystem::path root;  // <data>/storage
  std::string jwt_secret;
  std::uint64_t max_upload = 1ull << 30;  // ceiling for buckets without a limit
  // How long a read keeps after an object replaced under it over and over
  // before it answers that there is none.
  std::chrono::milliseconds read_patience{5000};
  FileCalls files;
};

class Service {
 public:
  // Removes spooled bodies and the files no committed row names.
  Service(db::Pool& pool, Settings settings);
  // How much body a storage request may bring, decided from its head: an
  // upload's caller and its right to write there are checked before any of
  // the body is read.
  http::BodyPlan plan(const http::Request& head, std::string_view path);
  // path: what follows "/storage/v1/"
  http::Response handle(const http::Request& request, std::string_view path);
  std::filesystem::path spool_dir() const { return settings_.root / "tmp"; }

 private:
  struct Bucket {
    std::string id;
    bool is_public = false;
    std::optional<std::uint64_t> size_limit;
    std::vector<std::string> allowed_types;
  };
  // An upload's destination as its head names it, once its caller is known.
  struct Target {
    auth::Identity caller;
    ObjectRef ref;
    Bucket bucket;
    bool upsert = false;
  };
  std::optional<Bucket> bucket(const std::string& id);
  std::variant<Target, http::Response> target(const http::Request& head, std::string_view rest);
  std::optional<http::Response> trial_write(const Target& target);
  void recover();
  http::Response upload(const http::Request& request, std::string_view rest);
  http::Response remove(const http::Request& request, std::string_view rest);
  http::Response sign(const http::Request& request, std::string_view rest);
  http::Response read_public(const http::Request& request, std::string_view rest);
  http::Response read_signed(const http::Request& request, std::string_view rest);
  http::Response read_as_caller(const http::Request& request, std::string_view rest);
  // Serves the object's committed version, its row read as `caller`, or as
  // the service itself when there is none.
  http::Response serve_stored(const http::Request& request, const ObjectRef& ref,
                              const auth::Identity* caller = nullptr);
  http::Response serve(const http::Request& request, std::shared_ptr<const util::Fd> fd,
                       const std::filesystem::path& file, const std::string& name,
                       const nlohmann::json& metadata);
  std::filesystem::path objects() const { return settings_.root / "objects"; }

  db::Pool& pool_;
  Settings settings_;
};

http::Response storage_error(int status, std::string_view error, std::string_view message);
bool mime_allowed(std::string_view content_type, const std::vector<std::string>& allowed);

}  // namespace orvane::local::storage
