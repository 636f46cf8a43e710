// The real program started as a process in a fresh home folder: the files of its first and
// later starts.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "file_bytes.h"
#include "poll_until.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace fs = std::filesystem;
using tavlo::test::read_bytes;
using tavlo::test::write_bytes;

namespace {

class Home {
 public:
  Home() {
    char t[] = "/tmp/tavlo-start-test-XXXXXX";
    root_ = ::mkdtemp(t);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root() const { return root_; }
  fs::path data() const { return root_ / "Documents" / "Tavlo影音"; }
  fs::path settings() const { return data() / "my.kzv"; }
  fs::path launcher() const { return root_ / "Desktop" / "Tavlo影音盒.desktop"; }
  // A copy of the program at `folder`/`name`.
  fs::path install(const fs::path& folder, const std::string& name) const {
    fs::create_directories(folder);
    fs::path exe = folder / name;
    // A new file, not an overwrite: a helper process of an earlier start may still be
    // mapping the old one ("text file busy").
    fs::remove(exe);
    fs::copy_file(TAVLO_EXE, exe);
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
  }

  // Starts `exe` with this home and ends it once the settings file names it: by then every
  // start-up file step has run.
  bool start(const fs::path& exe) const {
    const std::string want = "Exe=" + exe.filename().string();
    std::error_code ec;
    fs::remove(settings(), ec);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", root_.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
      ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
      for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                            "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"})
        ::unsetenv(v);
      const std::string hosts = (root_ / "no-hosts.ini").string();
      ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    bool seen = false, ended = false;
    tavlo::test::poll_until(
        [&] {
          seen = read_bytes(settings()).find(want) != std::string::npos;
          ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
          return seen || ended;
        },
        60000);
    if (ended) return seen;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return seen;
  }

  // Starts `exe` and waits for its first paint (the start-up probe line); returns the peak
  // resident size of the process in KiB then, or -1 when the window did not show within a
  // minute. The process is ended afterwards.
  long start_until_shown(const fs::path& exe) const {
    int out[2];
    if (::pipe(out) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::setenv("HOME", root_.c_str(), 1);
      ::setenv("TAVLO_STARTUP_PROBE", "1", 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
      ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
      const std::string hosts = (root_ / "no-hosts.ini").string();
      ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string seen;
    long peak = -1;
    // Until the window is shown, the output ends or a minute passes: each wait is for the
    // program's next output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd readable{out[0], POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, std::size_t(n));
      if (seen.find("tavlo: shown") != std::string::npos) {
        const std::string status = read_bytes("/proc/" + std::to_string(pid) + "/status");
        const auto at = status.find("VmHWM:");
        if (at != std::string::npos) peak = std::atol(status.c_str() + at + 6);
        break;
      }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    return peak;
  }

 private:
  fs::path root_;
};

std::vector<std::string> columns_of_sc(const fs::path& db_path) {
  std::vector<std::string> cols;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return cols;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA table_info(sc)", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW)
      cols.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return cols;
}

TEST(FirstStart, CreatesTheDataFolderSettingsDatabaseAndLauncher) {
  Home home;
  const fs::path exe = home.install(home.root() / "programs", "tavlo");
  ASSERT_TRUE(home.start(exe));

  EXPECT_EQ(read_bytes(home.settings()), "[Updata]\nVer=Ver 1.3.5\nExe=tavlo\n");

  const fs::path db = home.data() / "Favorites.mdb";
  EXPECT_EQ(read_bytes(db).substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(columns_of_sc(db), (std::vector<std::string>{"ID", "Name", "Size", "Hash"}));

  const std::string launcher = read_bytes(home.launcher());
  EXPECT_NE(launcher.find("[Desktop Entry]"), std::string::npos);
  EXPECT_NE(launcher.find("Exec=\"" + exe.string() + "\"\n"), std::string::npos) << launcher;
  struct stat st {};
  ASSERT_EQ(::stat(home.launcher().c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(LaterStart, KeepsAnyExistingDatabaseRemovesTheOldUpdaterAndRenamesExe) {
  Home home;
  const fs::path exe = home.install(home.root() / "programs", "tavlo");
  ASSERT_TRUE(home.start(exe));
  const fs::path db = home.data() / "Favorites.mdb";
  for (const std::string& content :
       {std::string("not a database at all\n"), std::string(), read_bytes(db) + "tail"}) {
    write_bytes(db, content);
    write_bytes(exe.parent_path() / "Updata.exe", "#!/bin/sh\n");
    const fs::path renamed = home.install(exe.parent_path(), "tavlo-renamed");
    ASSERT_TRUE(home.start(renamed));
    EXPECT_EQ(read_bytes(db), content);
    EXPECT_FALSE(fs::exists(exe.parent_path() / "Updata.exe"));
    EXPECT_EQ(tavlo::profile_read(home.settings().string(), "Updata", "Exe"), "tavlo-renamed");
    EXPECT_EQ(tavlo::profile_read(home.settings().string(), "Updata", "Ver"), "Ver 1.3.5");
  }
}

TEST(LaterStart, RunningFromTheDesktopMakesNoLauncherButACaseVariantDoes) {
  Home home;
  const fs::path on_desktop = home.install(home.root() / "Desktop", "tavlo");
  ASSERT_TRUE(home.start(on_desktop));
  EXPECT_FALSE(fs::exists(home.launcher()));

  const fs::path variant = home.install(home.root() / "desktop", "tavlo");
  ASSERT_TRUE(home.start(variant));
  EXPECT_TRUE(fs::exists(home.launcher()));
  // Overwritten at every start.
  write_bytes(home.launcher(), "stale");
  ASSERT_TRUE(home.start(variant));
  EXPECT_NE(read_bytes(home.launcher()).find(variant.string()), std::string::npos);
}

// Something else where the settings file belongs (a FIFO nobody writes to, a huge file)
// neither stops the start nor is read whole: the window shows, the thing stays as it was.
TEST(LaterStart, ANonSettingsFileNeitherStopsNorBloatsTheStart) {
  Home home;
  const fs::path exe = home.install(home.root() / "programs", "tavlo");
  const long normal = home.start_until_shown(exe);
  ASSERT_GT(normal, 0);

  fs::remove(home.settings());
  ASSERT_EQ(::mkfifo(home.settings().c_str(), 0600), 0);
  EXPECT_GT(home.start_until_shown(exe), 0) << "a FIFO settings file stopped the start";
  EXPECT_TRUE(fs::is_fifo(home.settings()));

  fs::remove(home.settings());
  const std::uintmax_t huge = 200u * 1024 * 1024;
  write_bytes(home.settings(), "[Updata]\nVer=old\n");
  fs::resize_file(home.settings(), huge);
  const long peak = home.start_until_shown(exe);
  ASSERT_GT(peak, 0);
  // Reading the file would cost at least its size; the start costs what a normal one does.
  EXPECT_LT(peak - normal, 100L * 1024) << "peak " << peak << " KiB against " << normal;
  EXPECT_EQ(fs::file_size(home.settings()), huge);
}

}  // namespace
