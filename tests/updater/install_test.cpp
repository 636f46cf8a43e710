// Putting a downloaded version in use, with real files and real processes: the installed
// program replaced in place (its old file kept until the new one has started), and the road
// back when the new version cannot be put in place or started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support.h"
#include "updater/install.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using test::poll_until;
using test::read_bytes;

// A program that notes its start in `marker`: a script, named as the installed program.
std::string noting_program(const fs::path& marker, const char* who) {
  return std::string("#!/bin/sh\necho ") + who + " >> '" + marker.string() + "'\n";
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = test::unique_name("tavlo-installed");
    program_ = folder_.path() / name_;
    staged_ = folder_.path() / ("." + name_ + ".update");
    marker_ = folder_.path() / "started";
    test::write_bytes(program_, noting_program(marker_, "old"), fs::perms::owner_all);
  }
  // The starts noted so far, once `n` of them have come.
  std::string starts(std::size_t n) {
    poll_until([&] {
      const std::string m = read_bytes(marker_);
      return std::count(m.begin(), m.end(), '\n') >= static_cast<long>(n);
    });
    return read_bytes(marker_);
  }

  test::TempDir folder_{"tavlo-install-test"};
  std::string name_;
  fs::path program_, staged_, marker_;
};

TEST_F(Install, TheNewVersionTakesTheProgramsPlaceAndStartsThere) {
  test::write_bytes(staged_, noting_program(marker_, "new"), fs::perms::owner_all);
  struct stat before {};
  ASSERT_EQ(::stat(program_.c_str(), &before), 0);
  const InstallOutcome out = replace_and_start(program_.string(), staged_.string(), name_);
  EXPECT_TRUE(out.in_place);
  EXPECT_TRUE(out.started_new) << out.why;
  EXPECT_FALSE(out.started_old);
  EXPECT_EQ(starts(1), "new\n");
  EXPECT_EQ(read_bytes(program_), noting_program(marker_, "new"));
  struct stat after {};
  ASSERT_EQ(::stat(program_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "one rename, not a rewrite of the old file";
  // The backup went once the new one had started; nothing else is left beside it.
  EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"started", name_}));
}

TEST_F(Install, ANewVersionThatDoesNotStartGivesWayToTheOldOne) {
  // Bytes that are no program (a page where the program was announced).
  test::write_bytes(staged_, "<html><body>not found</body></html>\n", fs::perms::owner_all);
  const InstallOutcome out = replace_and_start(program_.string(), staged_.string(), name_);
  EXPECT_TRUE(out.in_place);
  EXPECT_FALSE(out.started_new);
  EXPECT_TRUE(out.started_old) << out.why;
  EXPECT_FALSE(out.why.empty());
  EXPECT_EQ(starts(1), "old\n");
  EXPECT_EQ(read_bytes(program_), noting_program(marker_, "old"));
  EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"started", name_}));
}

TEST_F(Install, ANewVersionThatCannotBePutInPlaceLeavesTheOldOne) {
  // The staged file is missing: the rename fails.
  const InstallOutcome out = replace_and_start(program_.string(), staged_.string(), name_);
  EXPECT_FALSE(out.in_place);
  EXPECT_FALSE(out.started_new);
  EXPECT_TRUE(out.started_old) << out.why;
  EXPECT_EQ(starts(1), "old\n");
  EXPECT_EQ(read_bytes(program_), noting_program(marker_, "old"));
  EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"started", name_}));
}

TEST_F(Install, TheOldProgramIsStartedAgainOnlyWhenItNoLongerRuns) {
  const fs::path beside = folder_.path() / "TavloNew.exe";
  test::write_bytes(beside, "no program\n", fs::perms::owner_all);
  // Still running (a stand-in under the installed name): not started a second time.
  const fs::path running_marker = folder_.path() / "running";
  const pid_t running = test::start_child(test::install_child(folder_.path() / "elsewhere", name_),
                                          "exit-on-term", running_marker);
  ASSERT_GT(running, 0);
  InstallOutcome out = start_new_version(beside.string(), program_.string(), name_);
  EXPECT_FALSE(out.started_new);
  EXPECT_FALSE(out.started_old);
  test::end_child(running);
  // Gone: started again.
  out = start_new_version(beside.string(), program_.string(), name_);
  EXPECT_FALSE(out.started_new);
  EXPECT_TRUE(out.started_old) << out.why;
  EXPECT_EQ(starts(1), "old\n");
  // A new version that starts leaves the old program alone.
  test::write_bytes(beside, noting_program(marker_, "new"), fs::perms::owner_all);
  out = start_new_version(beside.string(), program_.string(), name_);
  EXPECT_TRUE(out.started_new) << out.why;
  EXPECT_EQ(starts(2), "old\nnew\n");
}

}  // namespace
}  // namespace tavlo
