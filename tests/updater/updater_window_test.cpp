// The updater's real window (offscreen) against an in-process sandbox: what it shows for
// each kind of page, the progress display, a failed download, and the whole update from the
// download to the end of the old program, the start of the new one and its own end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <set>

#include "platform/exit_now.h"
#include "web/http_request.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "qt_wait.h"
#include "sandbox/sandbox.h"
#include "support.h"
#include "web/text.h"
#include "platform/qt/ui_call.h"
#include "updater/updater_window.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using test::wait_until;

sandbox::Sandbox* the_box = nullptr;
std::string home;

// The file the sandbox serves as the new program: it notes when it started.
std::string new_program_script() {
  return "#!/bin/sh\n"
         "date +%s%N > \"$HOME/new-program-started.new\"\n"
         "mv \"$HOME/new-program-started.new\" \"$HOME/new-program-started\"\n";
}
fs::path started_marker() { return fs::path(home) / "new-program-started"; }

QString notes_shown() { return QString::fromUtf8("1. 修复离线列表刷新的问题\r\n2. 搜索更快更准\r\n3. 新增电视直播频道"); }
QString qs8(const char* utf8) { return QString::fromUtf8(utf8); }

class UpdaterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    the_box->clear_faults();
    ASSERT_TRUE(set("version=Ver%201.3.6&status=0&name=TavloNew&address=auto&download=whole&size=0"));
    old_name_ = test::unique_name("tavlo-old");
    write_settings("Ver 1.3.5", old_name_);
    fs::remove(started_marker());
  }
  void TearDown() override {
    if (open_) destroy_updater_window();
    test::end_child(old_pid_);
    EXPECT_TRUE(wait_until([] { return ui_calls_pending() == 0; }, 10000));
  }

  static bool set(const std::string& query) {
    return !http_request("http://" + the_box->host(sandbox::kUpdate) + "/__sandbox/update?" + query).empty();
  }
  static void write_settings(const std::string& version, const std::string& exe) {
    fs::create_directories(data_folder());
    fs::remove(data_file(SETTINGS_FILE_NAME));
    ASSERT_TRUE(profile_write_many(data_file(SETTINGS_FILE_NAME), "Updata", {{"Ver", version}, {"Exe", exe}}));
  }
  // The stand-in old program, running under the installed name.
  void start_old_program() {
    old_pid_ = test::start_child(test::install_child(programs_.path(), old_name_), "exit-on-term", old_marker());
    ASSERT_GT(old_pid_, 0);
  }
  fs::path old_marker() const { return programs_.path() / "old-marker"; }

  // Opens the window with the updater's folder in a temporary folder, and starts it.
  void open() {
    QWidget* w = create_updater_window();
    updater_state().own_folder = folder_.path().string();
    w->show();
    open_ = true;
    updater_start();
  }
  // Waits until the check has shown what the page announced.
  bool checked() {
    return wait_until([] { return !updater_ui().标签5->text().isEmpty(); }, 30000) &&
           wait_until([] { return ui_calls_pending() == 0; }, 10000);
  }
  static QString text(QLabel* l) { return l->text(); }

  test::TempDir folder_{"tavlo-updater-folder"};
  test::TempDir programs_{"tavlo-updater-programs"};
  std::string old_name_;
  pid_t old_pid_ = 0;
  bool open_ = false;
};

TEST_F(UpdaterWindow, TheWindowOfItsTable) {
  open();
  UpdaterUi& u = updater_ui();
  EXPECT_EQ(u.窗口->size(), QSize(340, 200));
  struct Place {
    QWidget* w;
    const char* name;
    QRect rect;
  };
  const Place places[] = {
      {u.标签1, "标签1", {0, 0, 340, 200}},    {u.标签2, "标签2", {1, 1, 338, 28}},
      {u.标签3, "标签3", {1, 30, 338, 169}},   {u.标签7, "标签7", {8, 34, 326, 103}},
      {u.图片框1, "图片框1", {8, 140, 326, 18}}, {u.进度条1, "进度条1", {-3, -3, 332, 24}},
      {u.标签4, "标签4", {8, 163, 105, 30}},   {u.标签5, "标签5", {118, 163, 105, 30}},
      {u.标签6, "标签6", {228, 163, 106, 30}},
  };
  for (const Place& p : places) {
    EXPECT_EQ(p.w->objectName(), qs8(p.name));
    EXPECT_EQ(p.w->geometry(), p.rect) << p.name;
  }
  EXPECT_EQ(u.进度条1->parentWidget(), u.图片框1);
  EXPECT_EQ(u.进度条1->minimum(), 0);
  EXPECT_EQ(u.进度条1->maximum(), 100);
  EXPECT_EQ(text(u.标签2), qs8("  Tavlo云播放影音盒自动更新程序"));
  EXPECT_EQ(text(u.标签4), qs8("当前：Ver 1.3.5"));
  EXPECT_EQ(text(u.标签6), qs8(" 无需更新"));
  EXPECT_EQ(u.时钟1->objectName(), qs8("时钟1"));
  ASSERT_TRUE(checked());
}

TEST_F(UpdaterWindow, TheSameVersionShowsTheNotesAndNeedsNoUpdate) {
  write_settings("Ver 1.3.6", old_name_);
  start_old_program();
  open();
  ASSERT_TRUE(checked());
  UpdaterUi& u = updater_ui();
  EXPECT_EQ(text(u.标签4), qs8("当前：Ver 1.3.6"));
  EXPECT_EQ(text(u.标签5), qs8("新版：Ver 1.3.6"));
  EXPECT_EQ(text(u.标签7), notes_shown());
  EXPECT_EQ(text(u.标签6), qs8(" 无需更新"));
  EXPECT_FALSE(u.时钟1->isActive());
  EXPECT_EQ(updater_state().download, nullptr);
  EXPECT_TRUE(folder_.entries().empty());
  EXPECT_TRUE(test::running(old_pid_));
}

TEST_F(UpdaterWindow, StatusOneShowsTheSuspensionAndDownloadsNothing) {
  ASSERT_TRUE(set("status=1"));
  start_old_program();
  open();
  ASSERT_TRUE(checked());
  UpdaterUi& u = updater_ui();
  EXPECT_EQ(text(u.标签5), qs8("新版：Ver 1.3.6"));
  EXPECT_EQ(text(u.标签7), qs8("很抱歉的通知您，软件被暂停使用！给您造成的不便，请您谅解。"));
  EXPECT_EQ(text(u.标签6), qs8(" 无需更新"));
  EXPECT_EQ(updater_state().download, nullptr);
  EXPECT_TRUE(folder_.entries().empty());
  EXPECT_TRUE(test::running(old_pid_));
  EXPECT_EQ(test::term_time(old_marker()), 0);
}

TEST_F(UpdaterWindow, APageThatGivesNoVersionDownloadsNothing) {
  struct Case {
    const char* what;
    const char* fault;
  };
  const Case cases[] = {{"unreachable", "update:/update.html=drop"}, {"an error page", "update:/update.html=500"}};
  start_old_program();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    the_box->clear_faults();
    std::string error;
    ASSERT_TRUE(the_box->add_fault_spec(c.fault, &error)) << error;
    open();
    ASSERT_TRUE(checked());
    UpdaterUi& u = updater_ui();
    EXPECT_EQ(text(u.标签5), qs8("新版："));
    EXPECT_EQ(text(u.标签7), qs8("下载失败，请稍后重试。"));
    EXPECT_EQ(updater_state().download, nullptr);
    EXPECT_TRUE(folder_.entries().empty());
    destroy_updater_window();
    open_ = false;
  }
  EXPECT_TRUE(test::running(old_pid_));
}

TEST_F(UpdaterWindow, AnAnnouncementThatCannotBeFetchedSafelyIsRefused) {
  const std::string escape = test::unique_name("x");
  const std::string cases[] = {
      "name=..%2F" + escape,              // "../x": out of the updater's folder
      "name=a%2Fb",                       // "a/b"
      "name=a%5Cb",                       // "a\b"
      "name=a%01b",                       // a control character
      "name=",                            // empty
      "address=ftp%3A%2F%2F127.0.0.1%2FTavloNew.exe",
      "address=file%3A%2F%2F%2Fbin%2Fsh",
      "address=",                         // no address
  };
  start_old_program();
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    ASSERT_TRUE(set("name=TavloNew&address=auto"));
    ASSERT_TRUE(set(c));
    open();
    ASSERT_TRUE(checked());
    EXPECT_EQ(text(updater_ui().标签7), qs8("下载失败，请稍后重试。"));
    EXPECT_EQ(updater_state().download, nullptr);
    EXPECT_TRUE(folder_.entries().empty());
    EXPECT_FALSE(fs::exists(folder_.path().parent_path() / (escape + ".exe")));
    destroy_updater_window();
    open_ = false;
  }
  EXPECT_TRUE(test::running(old_pid_));
  EXPECT_EQ(test::term_time(old_marker()), 0);
}

TEST_F(UpdaterWindow, ACutDownloadIsReportedAndLeavesEverythingAsItWas) {
  ASSERT_TRUE(set("download=cut&size=100000"));
  start_old_program();
  open();
  ASSERT_TRUE(checked());
  UpdaterUi& u = updater_ui();
  ASSERT_TRUE(wait_until([&] { return text(u.标签7) == qs8("下载失败，请稍后重试。"); }));
  ASSERT_NE(updater_state().download, nullptr);
  EXPECT_TRUE(updater_state().download->finished());
  EXPECT_FALSE(u.时钟1->isActive());
  EXPECT_TRUE(folder_.entries().empty());  // no TavloNew.exe, no partial file
  EXPECT_TRUE(test::running(old_pid_));
  EXPECT_EQ(test::term_time(old_marker()), 0);
  EXPECT_FALSE(fs::exists(started_marker()));
}

// The main program has ended when it handed over: after a failed download the old program
// is started again, and the window says in one line what failed, never "无需更新".
TEST_F(UpdaterWindow, ACutDownloadStartsTheOldProgramAgainAndSaysWhatFailed) {
  ASSERT_TRUE(set("download=cut&size=100000"));
  const fs::path restarted = fs::path(home) / "old-restarted";
  fs::remove(restarted);
  test::write_bytes(folder_.path() / old_name_, "#!/bin/sh\necho old >> '" + restarted.string() + "'\n",
                    fs::perms::owner_all);
  open();
  ASSERT_TRUE(checked());
  UpdaterUi& u = updater_ui();
  ASSERT_TRUE(wait_until([&] { return text(u.标签7) == qs8("下载失败，请稍后重试。已重新启动原程序。"); }))
      << text(u.标签7).toStdString();
  EXPECT_EQ(text(u.标签6), qs8(" 更新失败"));
  EXPECT_TRUE(test::poll_until([&] { return test::read_bytes(restarted) == "old\n"; }));
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{old_name_});  // nothing downloaded
  EXPECT_TRUE(u.窗口->isVisible());
}

// A new version announced under the installed program's own name replaces that program in
// place, where the launcher starts it: the old one ended, the new one started from there.
TEST_F(UpdaterWindow, TheProgramsOwnNameReplacesItWhereItIsInstalled) {
  ASSERT_TRUE(set("name=" + old_name_));
  const fs::path program = test::install_child(folder_.path(), old_name_);
  old_pid_ = test::start_child(program, "exit-on-term", old_marker());
  ASSERT_GT(old_pid_, 0);
  open();
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  deadline.start(60000);
  const int code = QApplication::exec();
  deadline.stop();
  EXPECT_EQ(code, 0);
  UpdaterUi& u = updater_ui();
  EXPECT_EQ(text(u.标签7), notes_shown() + qs8("\r\n完成更新"));

  int status = 0;
  ASSERT_TRUE(test::reaped(old_pid_, &status));
  old_pid_ = 0;
  EXPECT_GT(test::term_time(old_marker()), 0);
  ASSERT_TRUE(test::poll_until([] { return !test::read_bytes(started_marker()).empty(); }));
  // The program's own file is the new version; no NAME.exe beside it, no backup left.
  EXPECT_EQ(test::read_bytes(program), new_program_script());
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{old_name_});
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

// A new version that does not start (a page where the program was announced): the old
// program is back in its place and started again; the window says so, never "完成更新".
TEST_F(UpdaterWindow, ANewVersionThatDoesNotStartBringsTheOldOneBack) {
  const std::string page = "http://" + the_box->host(sandbox::kMaker) + "/SOFT/Main.html";
  ASSERT_TRUE(set("name=" + old_name_ + "&address=" + QUrl::toPercentEncoding(QString::fromStdString(page)).toStdString()));
  const fs::path restarted = fs::path(home) / "old-restarted";
  fs::remove(restarted);
  const std::string old_script = "#!/bin/sh\necho old >> '" + restarted.string() + "'\n";
  const fs::path program = folder_.path() / old_name_;
  test::write_bytes(program, old_script, fs::perms::owner_all);
  open();
  ASSERT_TRUE(checked());
  UpdaterUi& u = updater_ui();
  ASSERT_TRUE(wait_until([&] { return text(u.标签6) == qs8(" 更新失败"); }, 30000)) << text(u.标签7).toStdString();
  EXPECT_EQ(text(u.标签7), qs8("新版本无法启动，请稍后重试。已重新启动原程序。"));
  EXPECT_TRUE(test::poll_until([&] { return test::read_bytes(restarted) == "old\n"; }));
  EXPECT_EQ(test::read_bytes(program), old_script);
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{old_name_});
  EXPECT_TRUE(u.窗口->isVisible());
  EXPECT_FALSE(fs::exists(started_marker()));
}

TEST_F(UpdaterWindow, HalfOfTheAnnouncedBytesShowsFiftyPerCent) {
  // 512 bytes at once, the other 512 a minute later.
  ASSERT_TRUE(set("download=trickle:512:60000&size=1024"));
  open();
  ASSERT_TRUE(checked());
  UpdaterUi& u = updater_ui();
  EXPECT_TRUE(u.时钟1->isActive());
  EXPECT_EQ(u.时钟1->interval(), 100);
  ASSERT_TRUE(wait_until([&] { return text(u.标签6) == qs8(" 更新进度：50%"); }));
  EXPECT_EQ(u.进度条1->value(), 50);
  EXPECT_EQ(updater_state().download_total, 1024);
  EXPECT_EQ(text(u.标签7), notes_shown());
}

TEST_F(UpdaterWindow, BeforeTheSizeIsKnownTheBytesReceivedAreShown) {
  // No size announced: 2048 bytes at once, the rest a minute later.
  ASSERT_TRUE(set("download=chunked:2048:60000&size=4096"));
  open();
  ASSERT_TRUE(checked());
  UpdaterUi& u = updater_ui();
  ASSERT_TRUE(wait_until([&] { return text(u.标签6) == qs8(" 已下载：2 KB"); }));
  EXPECT_EQ(u.进度条1->value(), 0);
  EXPECT_EQ(updater_state().download_total, 0);
}

TEST_F(UpdaterWindow, ClosingTheWindowMidDownloadRemovesThePartialFileAndEndsNothing) {
  ASSERT_TRUE(set("download=trickle:512:60000&size=1024"));
  start_old_program();
  open();
  ASSERT_TRUE(checked());
  ASSERT_TRUE(wait_until([] { return text(updater_ui().标签6) == qs8(" 更新进度：50%"); }));
  EXPECT_EQ(folder_.entries().size(), 1u);  // the partial file
  destroy_updater_window();
  open_ = false;
  EXPECT_TRUE(folder_.entries().empty());
  EXPECT_TRUE(test::running(old_pid_));
  EXPECT_FALSE(fs::exists(started_marker()));
}

TEST_F(UpdaterWindow, TheWholeUpdateEndsTheOldProgramStartsTheNewOneAndEndsTheUpdater) {
  // A few pieces 150 ms apart, so that the progress shows on the way.
  ASSERT_TRUE(set("download=trickle:40:150"));
  start_old_program();
  open();
  UpdaterUi& u = updater_ui();
  std::set<QString> progress_seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { progress_seen.insert(text(u.标签6)); });
  watch.start(5);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  deadline.start(60000);
  const int code = QApplication::exec();
  watch.stop();
  deadline.stop();
  EXPECT_EQ(code, 0);

  // Its last look: the notes, the completion mark, the whole progress.
  EXPECT_EQ(text(u.标签7), notes_shown() + qs8("\r\n完成更新"));
  EXPECT_EQ(text(u.标签6), qs8(" 更新进度：100%"));
  EXPECT_EQ(u.进度条1->value(), 100);
  EXPECT_FALSE(u.窗口->isVisible());
  bool partway = false;
  for (const QString& t : progress_seen)
    partway = partway || (t.startsWith(qs8(" 更新进度：")) && t != qs8(" 更新进度：100%"));
  EXPECT_TRUE(partway) << "no progress shown on the way";

  // The announced file, whole and executable, beside the updater.
  const fs::path downloaded = folder_.path() / "TavloNew.exe";
  EXPECT_EQ(test::read_bytes(downloaded), new_program_script());
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"TavloNew.exe"});
  EXPECT_EQ(fs::status(downloaded).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // The old program was asked to end and did.
  int status = 0;
  ASSERT_TRUE(test::reaped(old_pid_, &status));
  old_pid_ = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const long long ended = test::term_time(old_marker());
  EXPECT_GT(ended, 0);

  // The new one started, 500 ms after the old one was ended.
  ASSERT_TRUE(test::poll_until([] { return !test::read_bytes(started_marker()).empty(); }));
  const long long started = std::atoll(test::read_bytes(started_marker()).c_str());
  EXPECT_GE(started - ended, 500LL * 1000 * 1000);
}

}  // namespace
}  // namespace tavlo

int main(int argc, char** argv) {
  using namespace tavlo;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::unsetenv("DISPLAY");  // the old program is looked for by name only
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                        "XDG_DESKTOP_DIR"})
    ::unsetenv(v);
  std::string tmpl = "/tmp/tavlo-updater-gui-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return 2;
  home = tmpl;
  ::setenv("HOME", home.c_str(), 1);

  test::write_bytes(fs::path(home) / "new-program", new_program_script());
  sandbox::Options opt;
  opt.ports_from = 0;
  opt.state_dir = home + "/sandbox";
  opt.update_file = home + "/new-program";
  sandbox::Sandbox box(opt);
  std::string error;
  if (!box.start(&error)) {
    std::fprintf(stderr, "sandbox: %s\n", error.c_str());
    return 2;
  }
  the_box = &box;
  const std::string hosts = home + "/hosts.ini";
  if (!box.write_hosts(hosts)) return 2;
  ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);

  http_global_init();
  QApplication app(argc, argv);
  ui_call_init();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  box.stop();
  QDir(QString::fromStdString(home)).removeRecursively();
  tavlo::exit_now(rc);
}
