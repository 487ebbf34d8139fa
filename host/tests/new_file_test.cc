// Writing a new file that counts as written only when all of it is on disk.
#include "platform/new_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace orvane::host::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WriteNewFile, WritesEveryByteWithExactlyTheAskedPermissions) {
  TempFolder dir;
  const std::string body(100000, 'x');
  for (fs::perms perms : {fs::perms::owner_all, fs::perms::owner_read | fs::perms::owner_write}) {
    const fs::path file = dir.path() / std::to_string(static_cast<int>(perms));
    // A umask that would take the owner's execute bit away.
    const mode_t old_mask = ::umask(0177);
    auto err = write_new_file(file, bytes_of(body), perms);
    ::umask(old_mask);
    ASSERT_EQ(err, std::nullopt);
    EXPECT_EQ(contents(file), body);
    EXPECT_EQ(fs::status(file).permissions(), perms);
  }
}

TEST(WriteNewFile, NeverWritesOverAFileThatExists) {
  TempFolder dir;
  const fs::path file = dir.path() / "installer";
  std::ofstream(file) << "already here";
  EXPECT_TRUE(write_new_file(file, bytes_of("new"), fs::perms::owner_all).has_value());
  EXPECT_EQ(contents(file), "already here");
}

// The child process writes under a file-size limit smaller than the body:
// the system takes part of it and refuses the rest, as a full disk does.
void write_beyond_the_size_limit(const fs::path& file) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1024, 1024};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
  auto err = write_new_file(file, bytes_of(std::string(3000, 'x')), fs::perms::owner_all);
  std::_Exit(err && !fs::exists(file) ? 0 : 1);
}

TEST(WriteNewFileDeathTest, AWriteTheSystemRefusesPartWayFailsAndLeavesNoFile) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempFolder dir;
  EXPECT_EXIT(write_beyond_the_size_limit(dir.path() / "installer"), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
}  // namespace orvane::host::platform
