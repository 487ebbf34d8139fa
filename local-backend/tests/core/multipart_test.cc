/*
 * Tests the multipart form parser in two ways. parse_multipart reads a complete body at once, and
 * FormReader reads the same body fed in pieces of many sizes; both must report the same parts,
 * offsets, digests and check values. Parts locate their data by offset into the body. Given a
 * folder, FormReader also writes the chosen file part to disk as it arrives. It removes that file
 * when destroyed, unless release_file hands it over.
 */
#include "storage/multipart.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

namespace orvane::local::storage {
namespace {

// What the client's FormData upload looks like on the wire: the cacheControl
// field, then the file under an empty field name with its own type.
using namespace std::string_literals;
// The delimiter line is "--" plus the boundary "----b". The file data holds a CRLF, a line that
// looks like a delimiter, a NUL and a high byte. The s suffix keeps the NUL inside the string.
const std::string kForm =
    "------b\r\n"
    "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n"
    "31536000\r\n"
    "------b\r\n"
    "Content-Disposition: form-data; name=\"\"; filename=\"blob\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n"
    "MZ\r\n--not-a-delimiter\r\n\x00\xff"
    "\r\n------b--\r\n"s;

TEST(Multipart, ReadsTheBoundaryFromTheContentType) {
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=----b"), "----b");
  // The type is matched in any case, the boundary may follow other parameters, and quotes around
  // it are removed.
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=x; boundary=\"q b\""), "q b");
  EXPECT_EQ(multipart_boundary("application/json"), std::nullopt);
  EXPECT_EQ(multipart_boundary("multipart/form-data"), std::nullopt);
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary="), std::nullopt);
}

TEST(Multipart, SplitsFieldsAndFileWithBinaryData) {
  std::string body(kForm.data(), kForm.size());
  auto parts = parse_multipart(body, "----b");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "cacheControl");
  // offset and size locate the part's data in the body. They exclude the CRLF that comes before
  // the next delimiter.
  EXPECT_EQ(body.substr((*parts)[0].offset, (*parts)[0].size), "31536000");
  EXPECT_EQ((*parts)[1].name, "");
  EXPECT_EQ((*parts)[1].filename, "blob");
  EXPECT_EQ((*parts)[1].content_type, "application/octet-stream");
  EXPECT_EQ(body.substr((*parts)[1].offset, (*parts)[1].size),
            "MZ\r\n--not-a-delimiter\r\n\x00\xff"s);
}

TEST(Multipart, RefusesBrokenForms) {
  // Each of these must be refused: no closing delimiter, headers with no blank line after them, no
  // delimiter at all, and extra bytes right after the boundary.
  for (const char* bad : {
           "------b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno closing delimiter",
           "------b\r\nContent-Disposition: form-data; name=\"a\"no blank line",
           "nothing like a form",
           "------bX\r\n",
       })
    EXPECT_FALSE(parse_multipart(bad, "----b")) << bad;
  // an empty form is a form
  auto empty = parse_multipart("------b--\r\n", "----b");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A form arrives in pieces of any size: the parts found, their data's digest
// and check value, are those of the whole form read at once.
TEST(Multipart, ReadsAFormArrivingInPiecesAsAWholeOne) {
  const std::string preamble = "a preamble, ignored\r\n";
  // Whitespace is allowed after the delimiter, and a part may have no headers, starting right at
  // the blank line.
  const std::string padded = "------b \t\r\n\r\nno headers\r\n";
  struct Case {
    const char* what;
    std::string body;
  };
  // The second case ends with a closing delimiter followed by an epilogue. The third cuts kForm
  // just after its last boundary, so it has no closing "--".
  for (const Case& c :
       {Case{"the client's form", kForm},
        Case{"a preamble and a part without headers",
             preamble + padded + kForm.substr(0, kForm.size() - 10) + "\r\n------b--epilogue"},
        Case{"no closing delimiter", kForm.substr(0, kForm.size() - 4)}}) {
    auto whole = parse_multipart(c.body, "----b");
    // When the whole parse refuses a body there are no parts to check, but the streamed reader
    // must refuse it too.
    if (whole)
      for (const auto& p : *whole) {
        std::string_view data = std::string_view(c.body).substr(p.offset, p.size);
        EXPECT_EQ(p.digest, util::Digest::of(data)) << c.what;
        EXPECT_EQ(p.check, util::Crc32c::of(data)) << c.what;
      }
    // Piece sizes both smaller and larger than the delimiter split it across piece edges at
    // different points.
    for (std::size_t piece : {1, 2, 3, 5, 8, 13, 64}) {
      FormReader reader("----b");
      for (std::size_t at = 0; at < c.body.size(); at += piece)
        reader.take(std::string_view(c.body).substr(at, piece));
      auto parts = reader.parts();
      ASSERT_EQ(parts.has_value(), whole.has_value()) << c.what << ", pieces of " << piece;
      if (!parts) continue;
      ASSERT_EQ(parts->size(), whole->size()) << c.what << ", pieces of " << piece;
      for (std::size_t i = 0; i < parts->size(); ++i) {
        const Part& a = (*parts)[i];
        const Part& b = (*whole)[i];
        // Compares every field of a part at once, so any difference in position, digest, check or
        // value fails the case.
        EXPECT_EQ(std::tie(a.name, a.filename, a.content_type, a.offset, a.size, a.digest, a.check,
                           a.value),
                  std::tie(b.name, b.filename, b.content_type, b.offset, b.size, b.digest, b.check,
                           b.value))
            << c.what << ", part " << i << ", pieces of " << piece;
      }
    }
  }
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

// Given a folder, the reader writes the data of the part that is the form's
// file to a file of its own as it arrives: the last part with a file name,
// else the first field that is neither cacheControl nor metadata. One file is
// left, holding exactly that data, and it goes with the reader unless released.
TEST(Multipart, WritesTheFormsFilePartToAFileAsItArrives) {
  namespace fs = std::filesystem;
  // The process id keeps separate runs out of each other's folders. The folder is emptied before
  // the test and removed after it.
  const fs::path dir =
      fs::temp_directory_path() / ("orvane-multipart-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto part = [](std::string_view disposition, std::string_view data) {
    return "------b\r\nContent-Disposition: form-data; " + std::string(disposition) + "\r\n\r\n" +
           std::string(data) + "\r\n";
  };
  const std::string end = "------b--\r\n";
  struct Case {
    const char* what;
    std::string body;
    std::size_t file;  // which part is the form's file
  };
  // In kForm, part 1 has the file name. With two named files, the last one (part 2) wins over part
  // 0. With fields only, part 2 is the first field not named cacheControl or metadata.
  for (const Case& c : {
           Case{"the client's form", kForm, 1},
           Case{"two parts with file names",
                part(R"(name="a"; filename="a.bin")", "primeiro arquivo") +
                    part(R"(name="cacheControl")", "60") +
                    part(R"(name="b"; filename="b.bin")", "segundo\r\n--arquivo") + end,
                2},
           Case{"fields only",
                part(R"(name="cacheControl")", "60") + part(R"(name="metadata")", "{}") +
                    part(R"(name="x")", "o campo") + part(R"(name="y")", "outro") + end,
                2},
       }) {
    for (std::size_t piece : {1, 7, 4096}) {
      for (bool release : {true, false}) {
        std::string released;
        {
          FormReader reader("----b", dir);
          for (std::size_t at = 0; at < c.body.size(); at += piece)
            reader.take(std::string_view(c.body).substr(at, piece));
          auto parts = reader.parts();
          ASSERT_TRUE(parts) << c.what;
          for (std::size_t i = 0; i < parts->size(); ++i)
            EXPECT_EQ((*parts)[i].file.empty(), i != c.file) << c.what << ", part " << i;
          const Part& file = (*parts)[c.file];
          // The folder must hold exactly one entry, the chosen part's file, so no other file is
          // left behind.
          ASSERT_EQ(files_in(dir), std::vector<fs::path>{file.file}) << c.what;
          std::ifstream in(file.file, std::ios::binary);
          EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                    c.body.substr(file.offset, file.size))
              << c.what << ", pieces of " << piece;
          // release_file hands over the path. Without that call, released stays empty.
          if (release) released = reader.release_file();
          EXPECT_EQ(released, release ? file.file : "") << c.what;
        }
        // Once the reader is destroyed, the file remains only if it was released.
        EXPECT_EQ(files_in(dir).size(), release ? 1u : 0u) << c.what;
        // Removes the released file so the next pass starts with an empty folder.
        if (!released.empty()) fs::remove(released);
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvane::local::storage
