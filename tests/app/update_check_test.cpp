// The update check of the real main window (offscreen) against an in-process sandbox that
// announces a newer version: the question ten seconds after the window was made, once; the
// pages that lead to no question; the carried updater written only when missing.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStackedWidget>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exit_now.h"
#include "app_harness.h"
#include "file_bytes.h"
#include "sandbox/sandbox.h"
#include "app/update_check.h"
#include "updater/updater_image.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using test::control;
using test::test_window;
using test::wait_until;
using test::wait_until_quiet;

sandbox::Sandbox* the_box = nullptr;
// A folder no file can be made in (see make_read_only_folder); "" when none could be made.
std::string read_only_folder;

bool set_update(const std::string& query) {
  return !http_request("http://" + the_box->host(sandbox::kUpdate) + "/__sandbox/update?" + query).empty();
}

// The question box when one is shown.
QMessageBox* question() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// Runs first: the window was made when the suite started.
TEST(UpdateCheck, TenSecondsAfterTheWindowWasMadeTheQuestionComesOnceAndNoKeepsTheProgram) {
  QTimer* timer = control<QTimer>("时钟1");
  ASSERT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 10000);
  const int due_in = timer->remainingTime();
  QElapsedTimer waited;
  waited.start();
  ASSERT_TRUE(wait_until([] { return question() != nullptr; }, 30000));
  EXPECT_GE(waited.elapsed(), due_in - 50);
  EXPECT_FALSE(timer->isActive());  // the tick stopped it: no second check this run

  QMessageBox* box = question();
  EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示:"));
  EXPECT_EQ(box->text(), QString::fromUtf8("检测到有新版本,是否更新?"));
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box->parentWidget(), nullptr);
  // The main window stays usable while the question is open.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  QTest::mouseClick(control<QWidget>("影片搜索BN"), Qt::LeftButton);
  EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 1);
  QTest::mouseClick(control<QWidget>("我的影片BN"), Qt::LeftButton);

  QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(question(), nullptr);
  EXPECT_TRUE(test_window()->isVisible());
  EXPECT_FALSE(timer->isActive());
}

struct PageCase {
  const char* what;
  const char* version;  // announced
  const char* fault;    // on the update page, "" for none
  bool asks;
};

TEST(UpdateCheck, OnlyADifferentVersionTextAsks) {
  const PageCase cases[] = {
      {"the same version", "Ver 1.3.5", "", false},
      {"a blank before the same version", " Ver 1.3.5", "", true},
      {"a newer version", "Ver 1.3.6", "", true},
      {"an unreachable page", "Ver 1.3.6", "update:/update.html=drop", false},
      {"a page without the markers", "Ver 1.3.6", "update:/update.html=500", false},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    the_box->clear_faults();
    ASSERT_TRUE(set_update(std::string("version=") + QUrl::toPercentEncoding(c.version).toStdString()));
    std::string error;
    if (*c.fault) {
      ASSERT_TRUE(the_box->add_fault_spec(c.fault, &error)) << error;
    }
    start_worker(check_for_update);
    if (c.asks) {
      ASSERT_TRUE(wait_until([] { return question() != nullptr; }));
      QTest::mouseClick(question()->button(QMessageBox::No), Qt::LeftButton);
    }
    ASSERT_TRUE(wait_until_quiet());
    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(test_window()->isVisible());
  }
  the_box->clear_faults();
}

// A program installed where it may not write (a system install): the box says a new
// version exists and is to be installed through the system's package manager; it asks
// nothing, writes nothing, and the program goes on.
TEST(UpdateCheck, AProgramFolderItMayNotWriteSendsTheUserToThePackageManager) {
  if (read_only_folder.empty()) GTEST_SKIP() << "no read-only folder could be made here";
  ASSERT_FALSE(folder_takes_files(read_only_folder));
  ASSERT_TRUE(set_update("version=Ver%201.3.6"));
  const std::string folder = read_only_folder;
  start_worker([folder] { check_for_update_in(folder); });
  ASSERT_TRUE(wait_until([] { return question() != nullptr; }));
  QMessageBox* box = question();
  EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示:"));
  EXPECT_EQ(box->text(), QString::fromUtf8(UPDATE_THROUGH_PACKAGES_TEXT));
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(question(), nullptr);
  EXPECT_TRUE(test_window()->isVisible());
  EXPECT_FALSE(fs::exists(fs::path(folder) / "Updata.exe"));
}

// Yes, and the updater cannot be started (a leftover Updata.exe that is no program) or not
// written (the disk takes no more): a box says so and the program goes on.
TEST(UpdateCheck, AnUpdaterThatCannotBeWrittenOrStartedIsToldAndTheProgramGoesOn) {
  char tmpl[] = "/tmp/tavlo-updater-fails-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  ASSERT_TRUE(set_update("version=Ver%201.3.6"));
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* said;
  } cases[] = {
      {"not a program", [&] { test::write_bytes(fs::path(folder) / "Updata.exe", "not a program\n"); },
       UPDATER_NOT_STARTED_TEXT},
      // Files may grow to a few bytes only: the probe's empty file is made, the updater not.
      {"no room", [&] {
         fs::remove(fs::path(folder) / "Updata.exe");
         const rlimit small{4096, RLIM_INFINITY};
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
       },
       UPDATER_NOT_WRITTEN_TEXT},
  };
  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_worker([folder] { check_for_update_in(folder); });
    ASSERT_TRUE(wait_until([] { return question() != nullptr; }));
    c.arrange();
    QTest::mouseClick(question()->button(QMessageBox::Yes), Qt::LeftButton);
    ASSERT_TRUE(wait_until([] { return question() != nullptr; })) << "nothing was said";
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    QMessageBox* box = question();
    EXPECT_TRUE(box->text().startsWith(QString::fromUtf8(c.said))) << box->text().toStdString();
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(wait_until_quiet());
    EXPECT_TRUE(test_window()->isVisible()) << "the program ended";
    EXPECT_EQ(question(), nullptr);
  }
  fs::remove_all(folder);
}

TEST(UpdateCheck, TheVersionTextMustBeThereAndDiffer) {
  EXPECT_FALSE(version_asks_for_update(""));
  EXPECT_FALSE(version_asks_for_update("Ver 1.3.5"));
  EXPECT_TRUE(version_asks_for_update("Ver 1.3.6"));
  EXPECT_TRUE(version_asks_for_update("ver 1.3.5"));
}

TEST(UpdateCheck, TheCarriedUpdaterIsWrittenExecutableOnlyWhenMissing) {
  char tmpl[] = "/tmp/tavlo-updater-image-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path folder = tmpl;
  const fs::path path = folder / "Updata.exe";

  ASSERT_TRUE(write_updater_if_missing(path.string()));
  // The built updater, as carried.
  EXPECT_EQ(test::read_bytes(path), test::read_bytes(TAVLO_UPDATER_IMAGE));
  EXPECT_EQ(test::read_bytes(path).substr(0, 4), "\x7f" "ELF");
  EXPECT_EQ(updater_image().size(), fs::file_size(TAVLO_UPDATER_IMAGE));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // One already there is started as it is.
  {
    std::ofstream f(path, std::ios::trunc);
    f << "#!/bin/sh\n";
  }
  EXPECT_TRUE(write_updater_if_missing(path.string()));
  EXPECT_EQ(test::read_bytes(path), "#!/bin/sh\n");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavlo

namespace {

// A folder in which no file can be made, even by root: a read-only file system mounted
// there, in a mount namespace of this process alone (so nothing outside sees it). For
// another user, a folder without write permission does. Before any thread starts.
std::string make_read_only_folder(const std::string& parent) {
  const std::string path = parent + "/system-install";
  if (::mkdir(path.c_str(), 0755) != 0) return {};
  if (::getuid() != 0) return ::chmod(path.c_str(), 0555) == 0 ? path : std::string();
  if (::unshare(CLONE_NEWNS) != 0) return {};
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return {};
  if (::mount("tavlo-read-only", path.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return {};
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string home = tavlo::test::prepare_gui_environment("tavlo-update-check");
  if (home.empty()) return 2;
  // A write past the file size limit fails instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  tavlo::read_only_folder = make_read_only_folder(home);
  tavlo::sandbox::Options opt;
  opt.ports_from = 0;
  opt.state_dir = home + "/sandbox";
  opt.update_version = "Ver 1.3.6";
  tavlo::sandbox::Sandbox box(opt);
  std::string error;
  if (!box.start(&error)) {
    std::fprintf(stderr, "sandbox: %s\n", error.c_str());
    return 2;
  }
  tavlo::the_box = &box;
  const std::string hosts = home + "/hosts.ini";
  if (!box.write_hosts(hosts)) return 2;
  ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);

  const int rc = tavlo::test::run_tests_on_main_window(argc, argv, "tavlo-update-check-tests");
  box.stop();
  if (!tavlo::read_only_folder.empty() && ::getuid() == 0) ::umount2(tavlo::read_only_folder.c_str(), MNT_DETACH);
  QDir(QString::fromUtf8(home.c_str())).removeRecursively();
  tavlo::exit_now(rc);
}
