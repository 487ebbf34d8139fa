// Object names and where their bytes live. A name is only ever a key: the file
// that holds an object is named by a digest of bucket and name, under the data
// folder, so no name can point outside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::local::storage {

// Accepts names such as "passos/placa.png" or "Orvane-Duvo_1.4.0_x64-setup.exe";
// refuses empty names, empty or dot segments ("..", "."), a leading "/",
// backslashes, control characters, overlong names and names that are not UTF-8.
bool valid_object_name(std::string_view name);
bool valid_bucket_id(std::string_view id);

// Decodes a raw URL path remainder ("bucket/a%20b/c.pdf") into bucket and name.
struct ObjectRef {
  std::string bucket;
  std::string name;
};
std::optional<ObjectRef> parse_object_ref(std::string_view raw_path);

std::filesystem::path object_file(const std::filesystem::path& root, std::string_view bucket,
                                  std::string_view name);
// The file of one stored version of an object: each upload writes a file of
// its own, and the row names the version it committed. An empty version is
// the one file of objects stored before versions; a version that is not
// lower-case hex names no file.
std::filesystem::path object_file(const std::filesystem::path& root, std::string_view bucket,
                                  std::string_view name, std::string_view version);

// The last segment of a name, for download file names.
std::string base_name(std::string_view name);
// A Content-Disposition value for an attachment under the given file name.
std::string attachment_disposition(std::string_view file_name);

}  // namespace orvane::local::storage
