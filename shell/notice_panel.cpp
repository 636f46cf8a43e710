/*
 * Builds and drives the single notice panel through NoticePanel handles whose copies share one
 * Parts record of guarded widget pointers. Every change is posted to the UI thread with on_ui, and
 * each body checks its QPointer first, so changes that arrive after the window is gone do nothing.
 * The question flag set by ask blocks set_text, set_height and flash's hide from non-asker handles
 * until end_question or the asker's flash clears it. pumped_delay waits while the UI thread keeps
 * dispatching events, and counts those waits in pumped_waits.
 */
#include "shell/notice_panel.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/qt/picture_button.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui_call.h"
#include "shell/artwork.h"
#include "shell/window_parts.h"
#include "web/debug_log.h"

namespace tavlo {

namespace {
// The search box sits at (28, 19) of its page; the panel shows 180 right and 180 below.
constexpr int NOTICE_X = 28 + 180;
constexpr int NOTICE_Y = 19 + 180;
// Outside the window's right edge until shown.
constexpr int NOTICE_HOME_X = 704;
constexpr int NOTICE_HOME_Y = 55;
constexpr int NOTICE_WIDTH = 280;
// The number of pumped_delay calls now waiting on the UI thread, as read by
// pumped_waits_in_flight.
std::atomic<int> pumped_waits{0};
}  // namespace

struct NoticePanel::Parts {
  QPointer<QLabel> panel;
  QPointer<QLabel> label;
  QPointer<QLabel> busy;
  QPointer<QLabel> code_picture;
  QPointer<QLineEdit> code_box;
  QPointer<PictureButton> submit;
  // A question is pending in the panel (UI thread).
  bool question = false;
};

NoticePanel NoticePanel::make(QWidget* window) {
  NoticePanel n;
  n.parts_ = std::make_shared<Parts>();
  Parts& p = *n.parts_;
  // The panel is created at its home position; show and ask move it to (208, 199).
  p.panel = picture_box(window, "提示框", NOTICE_HOME_X, NOTICE_HOME_Y, NOTICE_WIDTH, NOTICE_ONE_ROW);
  p.panel->hide();
  // This background spans two rows while the panel starts one row high, so the panel crops it
  // until ask or set_height makes the panel taller.
  place(new QLabel(p.panel), "提示框背景B", 0, 0, NOTICE_WIDTH, NOTICE_TWO_ROWS);
  place(new QLabel(p.panel), "提示框背景A", 1, 1, NOTICE_WIDTH - 2, 38);
  place(new QLabel(p.panel), "提示框背景A1", 1, 40, NOTICE_WIDTH - 2, 38);
  p.busy = place(new QLabel(u8("!"), p.panel), "图片框2", 5, 5, 30, 30);
  p.busy->setAlignment(Qt::AlignCenter);
  p.label = transparent_label(p.panel, "提示框提示标签", 40, 9, 232, 24,
                              "程序正在分析数据，请耐心等待......");
  // A service's own words may land here: shown as they stand, never read as markup.
  p.label->setTextFormat(Qt::PlainText);
  p.code_picture = picture_box(p.panel, "画板1", 5, 43, 100, 32);
  p.code_box = edit_box(p.panel, "提交验证码", 109, 44, 80, 30);
  p.code_box->setFrame(true);
  p.submit = picture_button(p.panel, "提交BN", 193, 44, 82, 30);
  art_movie(QStringLiteral("anim_busy"), p.busy);
  // The submit button's pictures are set only when the panel is first shown, and only if the
  // button still exists by then.
  on_first_show(p.panel, [submit = p.submit] {
    if (submit) set_button_art(submit, "btn_submit", false);
  });
  return n;
}

void NoticePanel::show() const {
  on_ui([p = parts_] {
    if (!p->panel) return;
    p->panel->move(NOTICE_X, NOTICE_Y);
    p->panel->raise();
    p->panel->show();
    debug_log("notice shown");
  });
}

void NoticePanel::set_text(const std::string& gbk_text) const { set_text(qs_gbk(gbk_text)); }

void NoticePanel::set_text(const QString& text) const {
  on_ui([p = parts_, text, mine = asker_] {
    // mine is the asker_ flag captured at call time, so a non-asker's text posted during a pending
    // question is dropped, not delayed.
    if (p->question && !mine) return;  // the pending question keeps the panel
    if (p->label) p->label->setText(text);
    if (debug_log_enabled()) debug_log("notice: " + text.toStdString());
  });
}

void NoticePanel::set_height(int height) const {
  on_ui([p = parts_, height, mine = asker_] {
    if (p->question && !mine) return;
    if (p->panel) p->panel->resize(p->panel->width(), height);
  });
}

void NoticePanel::flash() const {
  // on_ui keeps order, so the question is cleared before this flash's own height change and hide
  // run, and its own question does not block them.
  if (asker_) end_question();
  set_height(NOTICE_ONE_ROW);
  // On a worker thread this simply sleeps. On the UI thread, events run during the wait, so a
  // question asked meanwhile is seen by the check below.
  pumped_delay(NOTICE_FLASH_MS);
  on_ui([p = parts_] {
    // A question asked meanwhile stays until its own flow ends it.
    if (!p->panel || p->question) return;
    p->panel->hide();
    debug_log("notice hidden");
  });
}

NoticePanel NoticePanel::asker() const {
  NoticePanel n = *this;
  n.asker_ = true;
  return n;
}

void NoticePanel::ask(const QString& text) const {
  on_ui([p = parts_, text] {
    if (!p->panel) return;
    p->question = true;
    p->panel->resize(p->panel->width(), NOTICE_TWO_ROWS);
    if (p->label) p->label->setText(text);
    p->panel->move(NOTICE_X, NOTICE_Y);
    p->panel->raise();
    p->panel->show();
    // The answer is typed at once; a code typed for an earlier question is replaced.
    if (p->code_box) {
      p->code_box->setFocus(Qt::OtherFocusReason);
      p->code_box->selectAll();
    }
    if (debug_log_enabled()) debug_log("notice asks: " + text.toStdString());
  });
}

void NoticePanel::end_question() const {
  on_ui([p = parts_] { p->question = false; });
}

// Reads the flag directly, with nothing posted, so the value holds only when read on the UI
// thread.
bool NoticePanel::question_pending() const { return parts_->question; }

QLabel* NoticePanel::panel() const { return parts_->panel; }
QLabel* NoticePanel::label() const { return parts_->label; }
QLabel* NoticePanel::code_picture() const { return parts_->code_picture; }
QLineEdit* NoticePanel::code_box() const { return parts_->code_box; }
PictureButton* NoticePanel::submit_button() const { return parts_->submit; }

int pumped_waits_in_flight() { return pumped_waits.load(); }

void pumped_delay(int ms) {
  // A negative wait counts as 0.
  if (ms < 0) ms = 0;
  if (!on_ui_thread()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  // Done's destructor undoes this on every way out, including the early return after a refused
  // loop.
  pumped_waits.fetch_add(1);
  struct Done {
    ~Done() { pumped_waits.fetch_sub(1); }
  } done;
  QDeadlineTimer deadline(ms, Qt::PreciseTimer);
  while (!deadline.hasExpired()) {
    QEventLoop loop;
    // The timer is given at least 1 ms, and the loop repeats until the deadline has really passed.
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
