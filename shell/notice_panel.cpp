#include "shell/notice_panel.h"

#include <QDeadlineTimer>
#include <atomic>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <thread>

#include "web/debug_log.h"
#include "shell/program.h"
#include "platform/qt/qt_text.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"

namespace tavlo {

namespace {
constexpr int NOTICE_OFFSET = 180;
std::atomic<int> pumped_waits{0};
}  // namespace

int pumped_waits_in_flight() { return pumped_waits.load(); }

void show_notice() {
  on_ui([] {
    QLabel* panel = ui().提示框;
    QLineEdit* box = ui().搜索内容框;
    if (!panel || !box) return;
    panel->move(box->x() + NOTICE_OFFSET, box->y() + NOTICE_OFFSET);
    panel->raise();
    panel->show();
    debug_log("notice shown");
  });
}

void set_notice_text(const std::string& gbk_text) {
  QString text = qs_gbk(gbk_text);
  on_ui([text] {
    if (ui().提示框提示标签) ui().提示框提示标签->setText(text);
    if (debug_log_enabled()) debug_log("notice: " + text.toStdString());
  });
}

void set_notice_height(int height) {
  on_ui([height] {
    if (ui().提示框) ui().提示框->resize(ui().提示框->width(), height);
  });
}

void flash_notice() {
  set_notice_height(NOTICE_ONE_ROW);
  pumped_delay(NOTICE_FLASH_MS);
  on_ui([] {
    if (ui().提示框) ui().提示框->hide();
    debug_log("notice hidden");
  });
}

void pumped_delay(int ms) {
  if (ms < 0) ms = 0;
  if (!on_ui_thread()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  pumped_waits.fetch_add(1);
  struct Done {
    ~Done() { pumped_waits.fetch_sub(1); }
  } done;
  QDeadlineTimer deadline(ms, Qt::PreciseTimer);
  while (!deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    if (loop.exec() != 0) {
      // The application is quitting and refuses new loops: sleep out the rest, never spin.
      const qint64 left = deadline.remainingTime();
      if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
      return;
    }
  }
}

}  // namespace tavlo
