// The update check of the window: once, ten seconds after the window was made.
#include "app/update_check.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>

#include "platform/files.h"
#include "platform/hosts.h"
#include "web/http_request.h"
#include "platform/paths.h"
#include "updater/process_control.h"
#include "shell/workers.h"
#include "platform/qt/qt_text.h"
#include "app/startup.h"
#include "app/version.h"
#include "platform/qt/ui_call.h"
#include "updater/update_notice.h"
#include "updater/updater_image.h"

namespace tavlo {

bool version_asks_for_update(const std::string& page_version) {
  return !page_version.empty() && page_version != VERSION_TEXT;
}

bool write_updater_if_missing(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  return write_file_atomic(path, updater_image(), 0755, false);
}

bool ask_about_update() {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> reply = answer->get_future();
  ui_call([answer] {
    // No owner and not modal: the main window stays usable while the question is open.
    auto* box = new QMessageBox(QMessageBox::Information, qs("提示:"), qs("检测到有新版本,是否更新?"),
                                QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [answer, answered, box](int) {
      if (*answered) return;
      *answered = true;
      answer->set_value(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->show();
  });
  try {
    return reply.get();
  } catch (const std::exception&) {
    // The program ended before anybody answered.
    return false;
  }
}

void tell_about_update(const std::string& text_utf8, bool warning) {
  ui_call([text = qs(text_utf8.c_str()), warning] {
    // Like the question: no owner, not modal, the main window stays usable.
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, qs("提示:"),
                                text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
  });
}

bool folder_takes_files(const std::string& folder) {
  std::string probe = folder + "/.tavlo-write-test-XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

void check_for_update() { check_for_update_in(program_folder()); }

void check_for_update_in(const std::string& folder) {
  const Bytes answer = http_request_bytes(hosts().update_page);
  const std::string response_text = update_page_text(answer);
  const std::string version = cut_page_version(response_text);
  if (!version_asks_for_update(version)) return;
  // An installed copy the user may not change is updated by the system's packages; an
  // updater could not be written beside it.
  if (!folder_takes_files(folder)) {
    std::fprintf(stderr, "tavlo: a new version exists; %s takes no files\n", folder.c_str());
    tell_about_update(UPDATE_THROUGH_PACKAGES_TEXT, false);
    return;
  }
  if (!ask_about_update()) return;
  const std::string updater = folder + "/" + UPDATER_FILE_NAME;
  // The program ends only once the updater runs: otherwise nothing would be left running.
  if (!write_updater_if_missing(updater)) {
    std::fprintf(stderr, "tavlo: cannot write %s\n", updater.c_str());
    tell_about_update(UPDATER_NOT_WRITTEN_TEXT, true);
    return;
  }
  std::string why;
  if (!start_detached(updater, &why)) {
    std::fprintf(stderr, "tavlo: %s\n", why.c_str());
    tell_about_update(std::string(UPDATER_NOT_STARTED_TEXT) + "\n" + why, true);
    return;
  }
  exit_program(0);
}

namespace {
// Ten seconds after the window was made.
constexpr int UPDATE_CHECK_DELAY_MS = 10000;
}  // namespace

UpdateCheck::UpdateCheck(QWidget* window) : clock_(new QTimer(window)) {
  clock_->setObjectName(QStringLiteral("时钟1"));
  clock_->setInterval(UPDATE_CHECK_DELAY_MS);
  QObject::connect(clock_, &QTimer::timeout, clock_, [this] {
    start_worker(check_for_update);
    clock_->stop();
  });
}

void UpdateCheck::start() { clock_->start(); }

}  // namespace tavlo
