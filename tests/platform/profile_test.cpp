#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/profile.h"
#include "web/text.h"

using namespace tavlo;

namespace {
struct ProfileTest : ::testing::Test {
  std::string dir, path;
  void SetUp() override {
    char tmpl[] = "/tmp/tavlo-profileXXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/my.kzv";
  }
  void write(const std::string& s) { std::ofstream(path, std::ios::binary) << s; }
  std::string read() { return read_file(path).value_or(""); }
};
}  // namespace

TEST_F(ProfileTest, MissingFileSectionOrKeyReadsEmpty) {
  EXPECT_EQ(profile_read(path, "Updata", "Ver"), "");
  write("[Updata]\nVer=1\n");
  EXPECT_EQ(profile_read(path, "Other", "Ver"), "");
  EXPECT_EQ(profile_read(path, "Updata", "Exe"), "");
}

TEST_F(ProfileTest, ReadingFollowsProfileRules) {
  write("[Updata]\r\nVer = Ver 1.3.5 \r\n[ACCOUNT]\r\nname=  \"quoted\"  \r\npass='x'\r\n"
        "half=\"a\r\nLock=1\r\n");
  struct Case {
    std::string section, key, want;
  };
  const Case cases[] = {
      {"Updata", "Ver", "Ver 1.3.5"},   // blanks around the value go
      {"updata", "VER", "Ver 1.3.5"},   // names match without regard to case
      {"account", "Name", "quoted"},    // enclosing quotes go
      {"Account", "pass", "x"},
      {"Account", "half", "\"a"},       // a lone quote stays
      {"Account", "lock", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(profile_read(path, c.section, c.key), c.want) << c.key;
}

TEST_F(ProfileTest, ValuesAreCutAt10239Bytes) {
  write("[S]\nK=" + std::string(20000, 'v') + "\n");
  EXPECT_EQ(profile_read(path, "S", "K").size(), PROFILE_VALUE_MAX);
}

TEST_F(ProfileTest, WritesReplaceOrAddOneLineAndKeepTheRest) {
  ASSERT_TRUE(profile_write(path, "Updata", "Ver", "Ver 1.3.5"));
  ASSERT_TRUE(profile_write(path, "Updata", "Exe", "tavlo"));
  ASSERT_TRUE(profile_write(path, "Account", "Lock", "1"));
  ASSERT_TRUE(profile_write(path, "Account", "Name", gbk("用户")));
  EXPECT_EQ(read(), "[Updata]\nVer=Ver 1.3.5\nExe=tavlo\n[Account]\nLock=1\nName=" + gbk("用户") +
                        "\n");
  ASSERT_TRUE(profile_write(path, "UPDATA", "exe", "renamed"));
  EXPECT_EQ(read(), "[Updata]\nVer=Ver 1.3.5\nexe=renamed\n[Account]\nLock=1\nName=" +
                        gbk("用户") + "\n");
  EXPECT_EQ(profile_read(path, "Account", "Name"), gbk("用户"));  // GBK bytes on disk
}

TEST_F(ProfileTest, ForeignLinesAndLineEndsSurvive) {
  write("; comment\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(profile_write(path, "A", "z", "3"));
  EXPECT_EQ(read(), "; comment\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(ProfileTest, LineBreaksInNamesOrValuesAreRefused) {
  write("[A]\nName=old\n");
  EXPECT_FALSE(profile_write(path, "A", "Name", "evil\r\n[Updata]\r\nExe=x"));
  EXPECT_FALSE(profile_write(path, "A", "Na\nme", "v"));
  EXPECT_FALSE(profile_write(path, "A\r", "Name", "v"));
  EXPECT_EQ(read(), "[A]\nName=old\n");
}

TEST_F(ProfileTest, UnwritableFolderIsReported) {
  EXPECT_FALSE(profile_write(dir + "/missing/my.kzv", "A", "k", "v"));
}

// The settings file can hold a password: rewriting it keeps what the user set on it.
TEST_F(ProfileTest, RewritesKeepModeFollowLinksAndRefuseReadOnlyFiles) {
  // A new file is made for its owner alone.
  ASSERT_TRUE(profile_write(path, "A", "k", "1"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An existing file keeps its mode, whatever it is.
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(profile_write_many(path, "Account", {{"Lock", "1"}, {"Name", "n"}, {"Pass", "p"}}));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read(), "[A]\nk=1\n[Account]\nLock=1\nName=n\nPass=p\n");

  // A link is followed: the file it names changes, the link stays a link.
  const std::string link = dir + "/link.kzv";
  ASSERT_EQ(::symlink("my.kzv", link.c_str()), 0);
  ASSERT_TRUE(profile_write(link, "A", "k", "2"));
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(profile_read(path, "A", "k"), "2");

  // A read-only file keeps its mode and its bytes (also for root, who may write anything).
  const std::string before = read();
  ::chmod(path.c_str(), 0444);
  EXPECT_FALSE(profile_write(path, "A", "k", "3"));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(read(), before);
  ::chmod(path.c_str(), 0600);
}

// Every start writes the same entries: a file that already holds them is not replaced (a
// replacement is a new file, and a wait for the disk), while a change still is.
TEST_F(ProfileTest, AnUnchangedWriteLeavesTheFileAsItIs) {
  write("; kept\r\n[Updata]\r\nVer=Ver 1.0\r\nExe=tavlo\r\n");
  struct stat before {}, after {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(profile_write_many(path, "updata", {{"Ver", "Ver 1.0"}, {"Exe", "tavlo"}}));
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read(), "; kept\r\n[Updata]\r\nVer=Ver 1.0\r\nExe=tavlo\r\n");

  ASSERT_TRUE(profile_write_many(path, "Updata", {{"Ver", "Ver 1.1"}, {"Exe", "tavlo"}}));
  EXPECT_EQ(read(), "; kept\r\n[Updata]\r\nVer=Ver 1.1\r\nExe=tavlo\r\n");
  // A missing file is still made, even for entries that change nothing in an empty one.
  ::unlink(path.c_str());
  ASSERT_TRUE(profile_write(path, "A", "k", "v"));
  EXPECT_EQ(read(), "[A]\nk=v\n");
}

// Nothing in a settings file can be longer than a value, so something else in its place is
// never read whole, never waited on and never replaced.
TEST_F(ProfileTest, WhatIsNoSettingsFileReadsEmptyAndIsNotRewritten) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(profile_read(path, "Updata", "Ver"), "");  // returns at once: no writer is awaited
  EXPECT_FALSE(profile_write(path, "Updata", "Ver", "x"));
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::unlink(path.c_str());

  write("[Updata]\nVer=1\n");
  ASSERT_EQ(::truncate(path.c_str(), off_t(PROFILE_FILE_MAX) + 1), 0);
  EXPECT_EQ(profile_read(path, "Updata", "Ver"), "");
  EXPECT_FALSE(profile_write(path, "Updata", "Ver", "2"));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(std::size_t(st.st_size), PROFILE_FILE_MAX + 1);
}
