#include "storage/multipart.h"

#include <gtest/gtest.h>

namespace orvane::local::storage {
namespace {

// What the client's FormData upload looks like on the wire: the cacheControl
// field, then the file under an empty field name with its own type.
using namespace std::string_literals;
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
  EXPECT_EQ(body.substr((*parts)[0].offset, (*parts)[0].size), "31536000");
  EXPECT_EQ((*parts)[1].name, "");
  EXPECT_EQ((*parts)[1].filename, "blob");
  EXPECT_EQ((*parts)[1].content_type, "application/octet-stream");
  EXPECT_EQ(body.substr((*parts)[1].offset, (*parts)[1].size),
            "MZ\r\n--not-a-delimiter\r\n\x00\xff"s);
}

TEST(Multipart, RefusesBrokenForms) {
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

}  // namespace
}  // namespace orvane::local::storage
