// The link a command-line argument stands for, and the private folder that holds the
// running window's lock and socket.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/link_argument.h"
#include "platform/paths.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;

class CommandLineLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/tavlo-link-XXXXXX";
    dir_ = ::mkdtemp(t);
    fs::create_directories(dir_ / "sub dir");
    std::ofstream(dir_ / "film.torrent") << "d4:infod4:name1:xee";
    std::ofstream(dir_ / "sub dir" / "影片 1.torrent") << "d4:infod4:name1:xee";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(CommandLineLinks, ArgumentsBecomeTheLinkTheWindowPlays) {
  const std::string d = dir_.string();
  struct Case {
    std::string argument, want;
  } cases[] = {
      // Links with a scheme stay exactly as given.
      {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=a%20b",
       "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=a%20b"},
      {"ed2k://|file|a.avi|1|0123456789ABCDEF0123456789ABCDEF|/", "ed2k://|file|a.avi|1|0123456789ABCDEF0123456789ABCDEF|/"},
      {"https://example.test/a%20b.mp4", "https://example.test/a%20b.mp4"},
      {"MAGNET:?xt=urn:btih:X", "MAGNET:?xt=urn:btih:X"},
      // A file manager's address of a file is that file's path, its escapes decoded.
      {"file://" + d + "/sub%20dir/%E5%BD%B1%E7%89%87%201.torrent", d + "/sub dir/影片 1.torrent"},
      {"FILE://localhost" + d + "/film.torrent", d + "/film.torrent"},
      {"file://" + d + "/film.torrent?x#y", d + "/film.torrent"},
      // Another machine's file, a zero byte and a malformed address are no local paths.
      {"file://other.host/film.torrent", "file://other.host/film.torrent"},
      {"file:///tmp/a%00b.torrent", "file:///tmp/a%00b.torrent"},
      {"file:film.torrent", "file:film.torrent"},
      // A relative path naming a file becomes its full path; the window may run elsewhere.
      {"film.torrent", d + "/film.torrent"},
      {"./film.torrent", d + "/film.torrent"},
      {"sub dir/影片 1.torrent", d + "/sub dir/影片 1.torrent"},
      // Anything else is played as typed.
      {"missing.torrent", "missing.torrent"},
      {"sub dir", "sub dir"},
      {d + "/film.torrent", d + "/film.torrent"},
      {"", ""},
      {"not a link", "not a link"},
  };
  for (const Case& c : cases) EXPECT_EQ(link_of_argument(c.argument, d), c.want) << c.argument;
  EXPECT_EQ(link_of_argument("film.torrent", ""), "film.torrent");
  EXPECT_EQ(link_of_argument("film.torrent", d + "/"), d + "/film.torrent");
}

// The lock and socket folder: the session's runtime folder only while nobody else may enter
// it, else one of our own under TMPDIR, never a folder someone else could have prepared.
TEST_F(CommandLineLinks, RuntimeFolderIsPrivateToTheUser) {
  const std::string saved_xdg = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  const std::string saved_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  const fs::path runtime = dir_ / "runtime";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("TMPDIR", dir_.c_str(), 1);
  const std::string own = (dir_ / ("tavlo-" + std::to_string(::geteuid()))).string();

  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(runtime_folder(), runtime.string());

  // Open to others: the folder under TMPDIR, made closed.
  ::chmod(runtime.c_str(), 0755);
  EXPECT_EQ(runtime_folder(), own);
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Unset or relative: the same.
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(runtime_folder(), own);
  ::setenv("XDG_RUNTIME_DIR", "run/user", 1);
  EXPECT_EQ(runtime_folder(), own);

  // A prepared folder under that name that others may enter, or a link in its place, is
  // refused.
  ::chmod(own.c_str(), 0777);
  EXPECT_EQ(runtime_folder(), "");
  fs::remove(own);
  fs::create_directory_symlink(runtime, own);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_EQ(runtime_folder(), "");
  fs::remove(own);
  if (::geteuid() == 0) {
    // Someone else's folder, closed as it may be.
    fs::create_directory(own);
    ::chmod(own.c_str(), 0700);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    EXPECT_EQ(runtime_folder(), "");
  }

  if (saved_xdg.empty()) ::unsetenv("XDG_RUNTIME_DIR");
  else ::setenv("XDG_RUNTIME_DIR", saved_xdg.c_str(), 1);
  if (saved_tmp.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", saved_tmp.c_str(), 1);
}

}  // namespace
}  // namespace tavlo
