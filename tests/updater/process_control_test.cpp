// Ending the old program (by window title on a display, else by executable name) and
// starting the new one, with real processes.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "updater/process_control.h"
#include "support.h"

namespace tavlo {
namespace {

using test::TempDir;

class ProcessControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Windows are looked for only where a test sets up a display of its own.
    ::unsetenv("DISPLAY");
  }
  TempDir dir_{"tavlo-process-test"};
};

TEST_F(ProcessControl, TheOldProgramIsFoundByItsExecutableNameWithoutRegardToCase) {
  const std::string name = test::unique_name("Tavlo-Old");
  const auto marker = dir_.path() / "marker";
  // start_child returns only after the child wrote "ready" to the marker, so by now it runs under
  // the copied name; a result of 0 would mean it never came up.
  const pid_t pid = test::start_child(test::install_child(dir_.path(), name), "exit-on-term", marker);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(find_process_by_name(name), pid);
  std::string lower = name, upper = name;
  // The char goes through unsigned char because tolower and toupper are undefined for negative
  // values other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(find_process_by_name(lower), pid);
  EXPECT_EQ(find_process_by_name(upper), pid);
  EXPECT_EQ(find_process_by_name(name.substr(0, name.size() - 1)), 0);
  EXPECT_EQ(find_process_by_name(name + "x"), 0);
  // SIGKILL and then a blocking wait, so the child neither outlives the test nor stays a zombie.
  test::end_child(pid);
}

// In exit-on-term mode the child appends a TERM line to its marker and exits 0 on SIGTERM.
// end_old_program must report kEnded and hand back the pid it acted on through found.
TEST_F(ProcessControl, ItIsAskedToEndFirstAndEndsOnItsOwn) {
  const std::string name = test::unique_name("tavlo-old");
  const auto marker = dir_.path() / "marker";
  const pid_t pid = test::start_child(test::install_child(dir_.path(), name), "exit-on-term", marker);
  ASSERT_GT(pid, 0);
  pid_t found = 0;
  EXPECT_EQ(end_old_program(name, &found), EndResult::kEnded);
  EXPECT_EQ(found, pid);
  int status = 0;
  // The test process is the child's parent, so it collects the exit status itself; reaped polls
  // waitpid with WNOHANG for up to 10 s.
  ASSERT_TRUE(test::reaped(pid, &status));
  // It handled SIGTERM and exited with 0: it was not killed.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(test::term_time(marker), 0);
}

// In ignore-term mode the handler records TERM but the child keeps running. end_old_program must
// therefore wait out END_GRACE_MS and then send SIGKILL, reporting kKilled.
TEST_F(ProcessControl, AProgramThatStaysIsForcedAfterTwoSeconds) {
  const std::string name = test::unique_name("tavlo-stubborn");
  const auto marker = dir_.path() / "marker";
  const pid_t pid = test::start_child(test::install_child(dir_.path(), name), "ignore-term", marker);
  ASSERT_GT(pid, 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(end_old_program(name), EndResult::kKilled);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // There is 50 ms of slack for timer granularity. For example, a grace of 2000 ms, as the test
  // name says, requires the call to take at least 1.95 s.
  EXPECT_GE(seconds, END_GRACE_MS / 1000.0 - 0.05);
  int status = 0;
  ASSERT_TRUE(test::reaped(pid, &status));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_GT(test::term_time(marker), 0);  // asked first
}

// A running process with a different unique name must not be signalled.
TEST_F(ProcessControl, AProcessOfAnotherNameIsLeftAlone) {
  const std::string name = test::unique_name("tavlo-old");
  const std::string other = test::unique_name("tavlo-other");
  const auto marker = dir_.path() / "marker";
  const pid_t pid = test::start_child(test::install_child(dir_.path(), other), "exit-on-term", marker);
  ASSERT_GT(pid, 0);
  // found starts nonzero so the test can see that end_old_program resets it to 0 when nothing
  // matches.
  pid_t found = 1;
  EXPECT_EQ(end_old_program(name, &found), EndResult::kNotFound);
  EXPECT_EQ(found, 0);
  // An empty name must find nothing rather than match every process.
  EXPECT_EQ(end_old_program(""), EndResult::kNotFound);
  EXPECT_TRUE(test::running(pid));
  // A TERM time of 0 shows no SIGTERM ever reached the other process; surviving alone would not
  // prove that.
  EXPECT_EQ(test::term_time(marker), 0);
  test::end_child(pid);
}

TEST_F(ProcessControl, AScriptCountsUnderItsOwnName) {
  // Longer than the 15 bytes the kernel keeps of a process name.
  const std::string name = test::unique_name("tavlo-script-program");
  const auto script = dir_.path() / name;
  // owner_all gives the test user execute permission; the endless loop keeps the script alive
  // until it is ended.
  test::write_bytes(script, "#!/bin/sh\nwhile :; do sleep 0.05; done\n", std::filesystem::perms::owner_all);
  const pid_t pid = test::spawn({script.string()});
  ASSERT_GT(pid, 0);
  pid_t seen = 0;
  // spawn returns right after fork, possibly before exec has run, so the lookup is polled until
  // the script's name appears; seen keeps the last answer for the check below.
  EXPECT_TRUE(test::poll_until([&] { return (seen = find_process_by_name(name)) != 0; }));
  EXPECT_EQ(seen, pid);
  // Another script whose name shares the first 15 bytes is not it.
  EXPECT_EQ(find_process_by_name(name.substr(0, 15) + "-else"), 0);
  // The script sets no SIGTERM handler, so the shell dies of the signal within the grace period.
  EXPECT_EQ(end_old_program(name), EndResult::kEnded);
  int status = 0;
  EXPECT_TRUE(test::reaped(pid, &status));
}

TEST_F(ProcessControl, AProcessOfAnotherUserIsNeverEnded) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  // The folder is opened to other users so that the child, after changing to another uid, can
  // still run its copy and write its marker there.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec |
                                                std::filesystem::perms::others_write);
  const std::string name = test::unique_name("tavlo-old");
  const auto marker = dir_.path() / "marker";
  // The hook runs in the child between fork and exec. It clears supplementary groups, then sets
  // the gid, then the uid, because once the uid changes the process may no longer alter its
  // groups. On any failure it exits with 126, so no ready marker appears and start_child returns
  // 0.
  const pid_t pid = test::start_child(test::install_child(dir_.path(), name), "exit-on-term", marker, {}, [] {
    const gid_t nobody_group = 65534;
    if (::setgroups(1, &nobody_group) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
  });
  ASSERT_GT(pid, 0);
  // Both lookups ignore a same-named process of another user, and end_process refuses it even when
  // handed its pid directly.
  EXPECT_EQ(find_process_by_name(name), 0);
  EXPECT_EQ(end_old_program(name), EndResult::kNotFound);
  EXPECT_EQ(end_process(pid), EndResult::kNotFound);
  EXPECT_TRUE(test::running(pid));
  EXPECT_EQ(test::term_time(marker), 0);
  test::end_child(pid);
}

// end_process refuses the updater's own pid and pid 0; passing 0 to kill would signal the caller's
// whole process group.
TEST_F(ProcessControl, TheUpdaterNeverEndsItself) {
  EXPECT_EQ(end_process(::getpid()), EndResult::kNotFound);
  EXPECT_EQ(end_process(0), EndResult::kNotFound);
}

TEST_F(ProcessControl, TheNewProgramStartsInASessionOfItsOwnNotWaitedFor) {
  const auto marker = dir_.path() / "started";
  const auto program = dir_.path() / "新程序.exe";
  // The script writes its pid ($$) to a ".new" file and renames it over the marker, so a poll
  // never reads a half-written number. exec then keeps that same pid while sleeping.
  test::write_bytes(program, "#!/bin/sh\necho $$ > \"" + marker.string() + ".new\"\nmv \"" + marker.string() +
                                 ".new\" \"" + marker.string() + "\"\nexec sleep 30\n",
                    std::filesystem::perms::owner_all);
  std::string why;
  ASSERT_TRUE(start_detached(program.string(), &why)) << why;
  ASSERT_TRUE(test::poll_until([&] { return !test::read_bytes(marker).empty(); }));
  const pid_t pid = std::atoi(test::read_bytes(marker).c_str());
  ASSERT_GT(pid, 0);
  // Not our child, and in a session other than ours.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_NE(::getsid(pid), ::getsid(0));
  // getsid returns -1 on failure, so a positive value also shows the started process is alive.
  EXPECT_GT(::getsid(pid), 0);
  ::kill(pid, SIGKILL);
}

// write_bytes without perms leaves the file only readable and writable by its owner, so it cannot
// be executed. Both failures must carry the system's own error text for EACCES and ENOENT in why.
TEST_F(ProcessControl, AFileThatCannotRunIsReportedAsNotStarted) {
  const auto not_executable = dir_.path() / "Tavlo.exe";
  test::write_bytes(not_executable, "#!/bin/sh\n");
  std::string why;
  EXPECT_FALSE(start_detached(not_executable.string(), &why));
  EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
  EXPECT_FALSE(start_detached((dir_.path() / "missing.exe").string(), &why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

// On a display: the process owning the window titled like the installed executable, even
// when its own file has another name; with a window manager's client list and without one.
TEST_F(ProcessControl, OnADisplayTheWindowTitleFindsTheProgram) {
  if (!test::program_exists("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  // The test runs once with openbox, which keeps a window manager's client list, and once with a
  // bare X server. A missing openbox counts as a failure, while a missing Xvfb skips the whole
  // test.
  for (bool manager : {true, false}) {
    if (manager && !test::program_exists("openbox")) {
      ADD_FAILURE() << "openbox is not installed (scripts/setup.sh installs it)";
      continue;
    }
    SCOPED_TRACE(manager ? "with a window manager" : "without a window manager");
    // Each round starts its own X server, which is destroyed at the end of the loop body.
    test::XServer x;
    ASSERT_TRUE(x.start(manager));
    ::setenv("DISPLAY", x.display().c_str(), 1);
    const std::string title = test::unique_name("tavlo-window");
    const auto marker = dir_.path() / ("marker-" + title);
    // The file name has nothing in common with the title, so only the window can lead to this
    // process.
    const pid_t pid = test::start_child(test::install_child(dir_.path(), test::unique_name("some-binary")), "window",
                                        marker, {title});
    ASSERT_GT(pid, 0);
    pid_t found = 0;
    // The window is polled for up to 10 s because mapping it, and the manager noticing it, takes
    // time.
    EXPECT_TRUE(test::poll_until([&] { return (found = find_window_process(title)) != 0; }, 10000));
    EXPECT_EQ(found, pid);
    // A title one byte short finds nothing, so titles must match whole.
    EXPECT_EQ(find_window_process(title.substr(0, title.size() - 1)), 0);
    EXPECT_EQ(find_process_by_name(title), 0);  // not by its file name
    EXPECT_EQ(end_old_program(title), EndResult::kEnded);
    int status = 0;
    EXPECT_TRUE(test::reaped(pid, &status));
    EXPECT_GT(test::term_time(marker), 0);
    ::unsetenv("DISPLAY");
  }
}

// DISPLAY names a display that cannot be opened. The window lookup must return 0 without failing,
// and end_old_program must still find the process by its executable name.
TEST_F(ProcessControl, WithoutADisplayTheNameAlone) {
  ::setenv("DISPLAY", ":nonexistent", 1);
  const std::string name = test::unique_name("tavlo-old");
  const pid_t pid =
      test::start_child(test::install_child(dir_.path(), name), "exit-on-term", dir_.path() / "marker");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(find_window_process(name), 0);
  EXPECT_EQ(end_old_program(name), EndResult::kEnded);
  int status = 0;
  EXPECT_TRUE(test::reaped(pid, &status));
}

}  // namespace
}  // namespace tavlo
