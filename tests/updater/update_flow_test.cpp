// The whole update as the user meets it, with real processes on a private X server and the
// substitute services announcing a newer version: the program asks ten seconds after it
// started; No leaves it running; Yes writes Updata.exe, starts it and ends the program; the
// updater downloads the announced file, ends the old program, starts the new one and ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "web/http_request.h"
#include "updater/process_control.h"
#include "platform/profile.h"
#include "sandbox/sandbox.h"
#include "support.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using test::poll_until;

class UpdateFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::program_exists("Xvfb") || !test::program_exists("openbox") || !test::program_exists("xdotool")) {
      missing_ = true;
      return;
    }
    http_global_init();
    home_ = new test::TempDir("tavlo-update-flow");
    const fs::path home = home_->path();
    test::write_bytes(home / "new-program",
                      "#!/bin/sh\n"
                      "date +%s%N > \"$HOME/new-program-started.new\"\n"
                      "mv \"$HOME/new-program-started.new\" \"$HOME/new-program-started\"\n");
    sandbox::Options opt;
    opt.ports_from = 0;
    opt.state_dir = (home / "sandbox").string();
    opt.update_version = "Ver 1.3.6";
    opt.update_name = "TavloNew";
    opt.update_file = (home / "new-program").string();
    // Pieces 200 ms apart: the download takes a few seconds, as a real one does.
    opt.update_download = "trickle:16:200";
    box_ = new sandbox::Sandbox(opt);
    std::string error;
    ASSERT_TRUE(box_->start(&error)) << error;
    ASSERT_TRUE(box_->write_hosts((home / "hosts.ini").string()));
    x_ = new test::XServer();
    ASSERT_TRUE(x_->start(true));
  }
  static void TearDownTestSuite() {
    delete x_;
    delete box_;
    delete home_;
  }
  void SetUp() override {
    if (missing_) GTEST_SKIP() << "Xvfb, openbox and xdotool are needed (scripts/setup.sh installs them)";
  }

  static fs::path home() { return home_->path(); }
  static fs::path programs() { return home() / "programs"; }
  static fs::path settings() { return home() / "Documents" / "Tavlo影音" / "my.kzv"; }

  // The installed name: no other process on the machine may carry it, or the updater would
  // end that one.
  static const std::string& program_name() {
    static const std::string name = test::unique_name("tavlo-flow");
    return name;
  }
  // A copy of the program in the programs folder.
  static fs::path install_program() {
    fs::create_directories(programs());
    const fs::path exe = programs() / program_name();
    fs::remove(exe);
    fs::copy_file(TAVLO_EXE, exe);
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
  }

  // Starts the program on the private display; its start-up is done once it has written
  // its settings entries.
  static pid_t start_program(const fs::path& exe) {
    fs::remove(settings());
    const std::vector<std::string> env = {
        "HOME=" + home().string(),
        "DISPLAY=" + x_->display(),
        "QT_QPA_PLATFORM=xcb",
        "QTWEBENGINE_DISABLE_SANDBOX=1",
        "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox",
        "TAVLO_HOSTS=" + (home() / "hosts.ini").string(),
    };
    return test::spawn({exe.string()}, env, [] {
      for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                            "XDG_DESKTOP_DIR", "QT_QPA_PLATFORM"})
        ::unsetenv(v);
    });
  }

  // The process owning the window titled `title` on the private display, 0 when none.
  static pid_t window_owner(const char* title) {
    ::setenv("DISPLAY", x_->display().c_str(), 1);
    const pid_t pid = find_window_process(title);
    ::unsetenv("DISPLAY");
    return pid;
  }

  // Activates the question and presses `key` in it.
  static bool answer(const char* key) {
    const std::string command = "DISPLAY=" + x_->display() +
                                " xdotool search --name '^提示:$' windowactivate --sync key " + key;
    return std::system(command.c_str()) == 0;
  }

  // Starts the program and waits for the question; the seconds from the end of its
  // start-up to the question.
  static double start_until_question(pid_t* pid) {
    *pid = start_program(install_program());
    EXPECT_GT(*pid, 0);
    EXPECT_TRUE(poll_until([] { return profile_read(settings().string(), "Updata", "Exe") == program_name(); }, 120000));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(poll_until([&] { return window_owner("提示:") == *pid; }, 60000));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  // Changes what the update page announces and how its download goes.
  static bool set_update(const std::string& query) {
    return !http_request("http://" + box_->host(sandbox::kUpdate) + "/__sandbox/update?" + query).empty();
  }
  // The first process of the installed program's name that is not `other`, 0 when none.
  static pid_t program_running(pid_t other = 0) {
    const pid_t pid = find_process_by_name(program_name());
    return pid == other ? 0 : pid;
  }

  static inline bool missing_ = false;
  static inline test::TempDir* home_ = nullptr;
  static inline sandbox::Sandbox* box_ = nullptr;
  static inline test::XServer* x_ = nullptr;
};

TEST_F(UpdateFlow, TheProgramAsksTenSecondsAfterItStartedAndNoLeavesItRunning) {
  pid_t program = 0;
  const double seconds = start_until_question(&program);
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 30.0);
  ASSERT_TRUE(answer("n"));
  EXPECT_TRUE(poll_until([] { return window_owner("提示:") == 0; }, 10000));
  // Still there a while later, without Updata.exe.
  EXPECT_FALSE(poll_until([&] { return ::waitpid(program, nullptr, WNOHANG) == program; }, 2000));
  EXPECT_FALSE(fs::exists(programs() / "Updata.exe"));
  EXPECT_EQ(window_owner("提示:"), 0);
  ::kill(program, SIGTERM);
  int status = 0;
  EXPECT_TRUE(test::reaped(program, &status, 30000));
}

TEST_F(UpdateFlow, YesRunsTheUpdaterWhichReplacesTheOldProgramWithTheNewOne) {
  fs::remove(home() / "new-program-started");
  // The stand-in for the installed program the updater will find: named like it (the Exe
  // entry), in another folder.
  const fs::path old_marker = home() / "old-marker";
  fs::remove(old_marker);
  const pid_t old_program =
      test::start_child(test::install_child(home() / "old", program_name()), "exit-on-term", old_marker);
  ASSERT_GT(old_program, 0);

  pid_t program = 0;
  start_until_question(&program);
  ASSERT_TRUE(answer("y"));

  // The program writes the updater, starts it and ends with 0.
  int status = -1;
  ASSERT_TRUE(test::reaped(program, &status, 60000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const fs::path updater = programs() / "Updata.exe";
  EXPECT_EQ(test::read_bytes(updater), test::read_bytes(TAVLO_UPDATER_IMAGE));
  struct stat st {};
  ASSERT_EQ(::stat(updater.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // The updater runs with its window while it downloads.
  pid_t updater_pid = 0;
  EXPECT_TRUE(poll_until([&] { return (updater_pid = window_owner("Tavlo云播放影音盒自动更新程序")) != 0; }, 30000));
  EXPECT_TRUE(process_has_name(updater_pid, "Updata.exe"));

  // It ends the old program, which was asked to end and did.
  ASSERT_TRUE(test::reaped(old_program, &status, 60000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const long long ended = test::term_time(old_marker);
  EXPECT_GT(ended, 0);

  // It starts the announced file, 500 ms later.
  ASSERT_TRUE(poll_until([] { return !test::read_bytes(home() / "new-program-started").empty(); }, 30000));
  const long long started = std::atoll(test::read_bytes(home() / "new-program-started").c_str());
  EXPECT_GE(started - ended, 500LL * 1000 * 1000);
  EXPECT_EQ(test::read_bytes(programs() / "TavloNew.exe"), test::read_bytes(home() / "new-program"));

  // And ends itself.
  EXPECT_TRUE(poll_until([&] { return !test::running(updater_pid); }, 30000));
}

// A new version announced under the program's own name replaces the program where it was
// started from (the launcher's and the run command's path): what starts there next is the
// new version, and nothing is left beside it.
TEST_F(UpdateFlow, TheProgramsOwnNameReplacesTheProgramWhereItWasStarted) {
  ASSERT_TRUE(set_update("name=" + program_name() + "&download=whole"));
  fs::remove(home() / "new-program-started");
  pid_t program = 0;
  start_until_question(&program);
  ASSERT_TRUE(answer("y"));
  int status = -1;
  ASSERT_TRUE(test::reaped(program, &status, 60000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(poll_until([] { return !test::read_bytes(home() / "new-program-started").empty(); }, 60000));
  EXPECT_EQ(test::read_bytes(programs() / program_name()), test::read_bytes(home() / "new-program"));
  EXPECT_FALSE(fs::exists(programs() / (program_name() + ".exe")));
  EXPECT_FALSE(fs::exists(programs() / (program_name() + ".backup")));
  EXPECT_TRUE(poll_until([] { return window_owner("Tavlo云播放影音盒自动更新程序") == 0; }, 30000));
  ASSERT_TRUE(set_update("name=TavloNew&download=trickle:16:200"));
}

// A download cut half way: the program that handed over to the updater is started again,
// and the updater stays to say what failed.
TEST_F(UpdateFlow, ACutDownloadBringsTheProgramBack) {
  ASSERT_TRUE(set_update("name=TavloNew&download=cut&size=100000"));
  fs::remove(programs() / "TavloNew.exe");
  pid_t program = 0;
  start_until_question(&program);
  ASSERT_TRUE(answer("y"));
  int status = -1;
  ASSERT_TRUE(test::reaped(program, &status, 60000));
  pid_t again = 0;
  EXPECT_TRUE(poll_until([&] { return (again = program_running()) != 0; }, 60000)) << "the program was not started again";
  // Its window comes up, and the updater is still there.
  EXPECT_TRUE(poll_until([&] { return window_owner("Tavlo云播放影音盒") == again; }, 60000));
  const pid_t updater = window_owner("Tavlo云播放影音盒自动更新程序");
  EXPECT_NE(updater, 0);
  EXPECT_FALSE(fs::exists(programs() / "TavloNew.exe"));
  if (again) ::kill(again, SIGKILL);
  if (updater) ::kill(updater, SIGKILL);
  ASSERT_TRUE(set_update("name=TavloNew&download=trickle:16:200&size=0"));
}

}  // namespace
}  // namespace tavlo
