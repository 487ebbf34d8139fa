// /storage/v1: uploads (raw or multipart), removal, public, authenticated and
// signed reads with byte ranges. Rows of storage.objects are written under the
// caller's role so the definition's storage rules decide; the bytes live under
// the data folder, one file per object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "auth/identity.h"
#include "db/db.h"
#include "http/message.h"

namespace orvane::local::storage {

struct Settings {
  std::filesystem::path root;  // <data>/storage
  std::string jwt_secret;
  std::uint64_t max_upload = 1ull << 30;  // ceiling for buckets without a limit
};

class Service {
 public:
  Service(db::Pool& pool, Settings settings);
  // How much body a storage request may bring, decided from its head.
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
  std::optional<Bucket> bucket(const std::string& id);
  http::Response upload(const http::Request& request, std::string_view rest);
  http::Response remove(const http::Request& request, std::string_view rest);
  http::Response sign(const http::Request& request, std::string_view rest);
  http::Response read_public(const http::Request& request, std::string_view rest);
  http::Response read_signed(const http::Request& request, std::string_view rest);
  http::Response read_as_caller(const http::Request& request, std::string_view rest);
  http::Response serve(const http::Request& request, const std::string& bucket,
                       const std::string& name, const nlohmann::json& metadata,
                       bool allow_download);

  db::Pool& pool_;
  Settings settings_;
};

http::Response storage_error(int status, std::string_view error, std::string_view message);
bool mime_allowed(std::string_view content_type, const std::vector<std::string>& allowed);

}  // namespace orvane::local::storage
