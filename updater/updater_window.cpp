/*
 * Runs the updater's window and its steps: reading the installed program's name and version,
 * checking the update page on a worker thread, downloading, then ending the old program and
 * starting the new one, or starting the old one again on failure. The controls and state are
 * singletons usable only on the UI thread; worker threads get copies of what they need and post
 * results back through ui_call. A shared `closing` flag, set by destroy_updater_window, makes
 * threads and queued calls drop their work, and download_generation drops transfer events from an
 * earlier window. create_updater_window must run before updater_start, and destroy_updater_window
 * after the event loop ends.
 */
#include "updater/updater_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/hosts.h"
#include "web/http_request.h"
#include "platform/paths.h"
#include "updater/install.h"
#include "updater/process_control.h"
#include "platform/profile.h"
#include "platform/qt/qt_text.h"
#include "web/text.h"
#include "web/text_codecs.h"
#include "platform/qt/ui_call.h"

namespace tavlo {

namespace {

// The wait between ending the old program and starting the new one: the old one's files
// are let go of before the new one opens them.
constexpr int WAIT_BEFORE_START_MS = 500;

// Events of a transfer that an earlier window started are dropped (UI thread only).
int download_generation = 0;

// Log lines go to stderr only; the window shows its own messages.
void log_line(const std::string& line) { std::fprintf(stderr, "Updata.exe: %s\n", line.c_str()); }

QLabel* make_label(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromUtf8(name));
  l->setGeometry(x, y, w, h);
  // Page text is shown as it stands, never read as markup.
  l->setTextFormat(Qt::PlainText);
  return l;
}

void set_gbk(QLabel* l, const std::string& gbk_text) { l->setText(qs_gbk(gbk_text)); }

// Hides the window and ends the event loop with 0; main then destroys the window.
void end_updater() {
  if (QWidget* w = updater_ui().窗口) w->hide();
  QCoreApplication::exit(0);
}

}  // namespace

// Reaching the controls from any other thread aborts the program instead of racing the UI.
UpdaterUi& updater_ui() {
  if (!on_ui_thread()) {
    std::fputs("Updata.exe: a control was reached off the UI thread\n", stderr);
    std::abort();
  }
  static UpdaterUi controls;
  return controls;
}

UpdaterState& updater_state() {
  if (!on_ui_thread()) {
    std::fputs("Updata.exe: the window's state was reached off the UI thread\n", stderr);
    std::abort();
  }
  static UpdaterState state;
  return state;
}

std::string suspension_message() {
  return gbk("很抱歉的通知您，软件被暂停使用！给您造成的不便，请您谅解。");
}

std::string download_failed_message() { return gbk("下载失败，请稍后重试。"); }
std::string start_failed_message() { return gbk("新版本无法启动，请稍后重试。"); }
std::string install_failed_message() { return gbk("新版本无法安装，请稍后重试。"); }
std::string old_program_back_message() { return gbk("已重新启动原程序。"); }
std::string update_failed_status() { return gbk(" 更新失败"); }

QWidget* create_updater_window() {
  UpdaterUi& u = updater_ui();
  UpdaterState& s = updater_state();
  // Clears anything left from an earlier window before the fields are filled again.
  s = UpdaterState{};
  s.settings_path = data_file(SETTINGS_FILE_NAME);
  s.page_address = load_hosts().update_page;
  s.own_folder = program_folder();
  s.own_name = executable_name();
  // A fresh flag: threads of an earlier window keep the old flag, which destroy_updater_window has
  // already set.
  s.closing = std::make_shared<std::atomic<bool>>(false);

  auto* w = new QWidget();
  w->setObjectName(QStringLiteral("Updata"));
  w->setWindowTitle(qs("Tavlo云播放影音盒自动更新程序"));
  w->setFixedSize(340, 200);
  u.窗口 = w;

  u.标签1 = make_label(w, "标签1", 0, 0, 340, 200);
  u.标签1->setStyleSheet(QStringLiteral("background:#3a7bd5;"));
  u.标签2 = make_label(w, "标签2", 1, 1, 338, 28);
  u.标签2->setStyleSheet(QStringLiteral("background:#3a7bd5;color:#ffffff;font-weight:bold;"));
  u.标签2->setText(qs("  Tavlo云播放影音盒自动更新程序"));
  u.标签3 = make_label(w, "标签3", 1, 30, 338, 169);
  u.标签3->setStyleSheet(QStringLiteral("background:#ffffff;"));
  u.标签7 = make_label(w, "标签7", 8, 34, 326, 103);
  u.标签7->setWordWrap(true);
  u.标签7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  u.图片框1 = make_label(w, "图片框1", 8, 140, 326, 18);
  // The bar is a child of its label, so it is clipped to that label's 326 by 18 box.
  u.进度条1 = new QProgressBar(u.图片框1);
  u.进度条1->setObjectName(QStringLiteral("进度条1"));
  // Larger than its box on every side, so that only the bar's inside shows.
  u.进度条1->setGeometry(-3, -3, 332, 24);
  u.进度条1->setRange(0, 100);
  u.进度条1->setValue(0);
  u.进度条1->setTextVisible(false);
  u.标签4 = make_label(w, "标签4", 8, 163, 105, 30);
  u.标签5 = make_label(w, "标签5", 118, 163, 105, 30);
  u.标签6 = make_label(w, "标签6", 228, 163, 106, 30);
  u.标签6->setText(qs(" 无需更新"));

  // Parented to the window, so it is deleted with it; only start_download starts it.
  u.时钟1 = new QTimer(w);
  u.时钟1->setObjectName(QStringLiteral("时钟1"));
  QObject::connect(u.时钟1, &QTimer::timeout, w, show_progress);
  return w;
}

void destroy_updater_window() {
  UpdaterState& s = updater_state();
  // The order matters: stop threads and queued calls first, drop pending transfer events, then
  // cancel and wait for the download before the window it reports to is deleted. `closing` is
  // checked because it is null if no window was created.
  if (s.closing) s.closing->store(true);
  ++download_generation;
  if (s.download) {
    s.download->cancel();
    s.download->wait();
  }
  // Deleting the window also deletes its child labels, bar and timer, so the pointers are cleared
  // next.
  delete updater_ui().窗口;
  updater_ui() = UpdaterUi{};
  s = UpdaterState{};
}

void updater_start() {
  UpdaterUi& u = updater_ui();
  UpdaterState& s = updater_state();
  s.installed_exe = profile_read(s.settings_path, "Updata", "Exe");
  s.installed_version = profile_read(s.settings_path, "Updata", "Ver");
  set_gbk(u.标签4, gbk("当前：") + s.installed_version);
  // The thread gets copies of the values, never the UI-thread-only state itself.
  std::thread(updater_check, s.page_address, s.installed_version, s.own_name, s.closing).detach();
}

void updater_check(std::string page_address, std::string installed_version, std::string own_name,
                   std::shared_ptr<std::atomic<bool>> closing) {
  UpdatePageLook check;
  {
    // The fetch is asked, through the shared flag, whether the window has closed; this holds only
    // for the scope of the fetch.
    RequestCancel stop([closing] { return closing->load(); });
    check = check_update_page(page_address, installed_version, own_name);
  }
  // Checked here and again inside the queued call, since the window may close in between.
  if (closing->load()) return;
  const UpdateNotice notice = check.notice;
  const UpdatePlan plan = check.plan;
  if (plan.step == UpdateStep::kRefused) log_line("nothing is downloaded: " + plan.why);
  ui_call([notice, plan, closing] {
    if (closing->load()) return;
    UpdaterUi& u = updater_ui();
    updater_state().notice = notice;
    set_gbk(u.标签5, gbk("新版：") + notice.notice_version);
    // The notes are shown first; a suspension then replaces them with its message.
    set_gbk(u.标签7, notes_for_display(notice.notice_notes));
    switch (plan.step) {
      case UpdateStep::kSuspended:
        set_gbk(u.标签7, suspension_message());
        break;
      case UpdateStep::kUpToDate:
        break;
      case UpdateStep::kRefused:
        update_failed(download_failed_message());
        break;
      case UpdateStep::kDownload:
        // Passes the GBK fields; start_download converts them and checks them again itself.
        start_download(notice.notice_address, notice.notice_name);
        break;
    }
  });
}

void start_download(const std::string& address, const std::string& name) {
  UpdaterUi& u = updater_ui();
  UpdaterState& s = updater_state();
  const std::string url = gbk_to_utf8(address);
  const std::string file = gbk_to_utf8(name);
  // Refuses a second transfer while one exists, and anything that fails the same checks
  // plan_update makes.
  if (s.download || !acceptable_address(url) || !acceptable_file_name(file)) {
    update_failed(download_failed_message());
    return;
  }
  const std::string installed = gbk_to_utf8(s.installed_exe);
  // (Never the updater itself: it would start itself again, round after round.)
  s.program_path = acceptable_file_name(installed) && installed != s.own_name
                       ? s.own_folder + "/" + installed
                       : std::string();
  // A new version of the installed program itself replaces it where the launcher and the
  // run command start it; it is fetched whole beside it first.
  s.replaces_program = !s.program_path.empty() && names_installed_program(file, installed);
  // Installed "app.exe" with announced "app" downloads into ".app.exe.update" beside the old file;
  // announced "other" downloads into "other.exe".
  s.new_program = s.replaces_program ? s.own_folder + "/." + installed + ".update"
                                     : s.own_folder + "/" + file + ".exe";
  s.download_total = 0;
  s.download = std::make_unique<Download>();
  // Each transfer's events are tagged, so only the latest one's events reach transfer_event.
  const int generation = ++download_generation;
  s.download->start(url, s.new_program, [generation](int event, long long value) {
    // Events are posted to the UI thread before they touch any state.
    ui_call([generation, event, value] {
      if (generation == download_generation) transfer_event(event, value);
    });
  });
  // Every 100 ms show_progress reads the count received so far.
  u.时钟1->start(100);
}

void transfer_event(int event, long long value) {
  UpdaterUi& u = updater_ui();
  UpdaterState& s = updater_state();
  switch (event) {
    case TRANSFER_TOTAL:
      // Until a total arrives, the label shows only the amount received and the bar stays still.
      s.download_total = value;
      break;
    case TRANSFER_COMPLETE:
      u.时钟1->stop();
      show_progress();  // the display ends on what was received, not on the last tick
      finish_update();
      break;
    case TRANSFER_FAILED:
      u.时钟1->stop();
      // The reason goes to the log; the window shows only the general message.
      if (s.download) log_line("the download failed: " + s.download->failure());
      update_failed(download_failed_message());
      break;
    default:
      break;
  }
}

void show_progress() {
  UpdaterUi& u = updater_ui();
  UpdaterState& s = updater_state();
  // With no transfer, the label shows zero received.
  const long long received = s.download ? s.download->bytes_received() : 0;
  set_gbk(u.标签6, progress_text(received, s.download_total));
  if (s.download_total > 0) u.进度条1->setValue(progress_percent(received, s.download_total));
}

void finish_update() {
  UpdaterState& s = updater_state();
  // Runs once, and only after a transfer that succeeded.
  if (s.finishing || !s.download || !s.download->succeeded()) return;
  s.finishing = true;
  // Copies for the thread, which must not touch the UI-thread-only state.
  const std::string old_name = gbk_to_utf8(s.installed_exe);
  const std::string old_program = s.program_path;
  const std::string new_program = s.new_program;
  const bool replaces = s.replaces_program;
  std::shared_ptr<std::atomic<bool>> closing = s.closing;
  // Ending the old program may take its whole grace: not on the UI thread.
  std::thread([old_name, old_program, new_program, replaces, closing] {
    pid_t found = 0;
    const EndResult ended = end_old_program(old_name, &found);
    if (ended == EndResult::kFailed)
      log_line("could not end process " + std::to_string(found) + " (" + old_name + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(WAIT_BEFORE_START_MS));
    // Replacing swaps the fetched file into the old program's place; otherwise the new file beside
    // it is started.
    const InstallOutcome out = replaces ? replace_and_start(old_program, new_program, old_name)
                                        : start_new_version(new_program, old_program, old_name);
    if (!out.why.empty()) log_line(out.why);
    ui_call([closing, out] {
      if (closing->load()) return;
      UpdaterUi& u = updater_ui();
      // On failure the updater stays open showing why; `in_place` chooses which message is shown.
      if (!out.started_new) {
        // Said once, in the notes' place; the updater stays open with it.
        std::string line = out.in_place ? start_failed_message() : install_failed_message();
        if (out.started_old) line += old_program_back_message();
        set_gbk(u.标签7, line);
        set_gbk(u.标签6, update_failed_status());
        return;
      }
      // Success appends a completion line to the notes, then closes the updater.
      u.标签7->setText(u.标签7->text() + qs("\r\n完成更新"));
      end_updater();
    });
  }).detach();
}

// Shows the failure, then starts the old program again unless its name is not a bare file name or
// is the updater's own.
void update_failed(const std::string& message) {
  UpdaterUi& u = updater_ui();
  UpdaterState& s = updater_state();
  set_gbk(u.标签7, message);
  set_gbk(u.标签6, update_failed_status());
  const std::string name = gbk_to_utf8(s.installed_exe);
  if (!acceptable_file_name(name) || name == s.own_name) return;
  const std::string program = s.own_folder + "/" + name;
  std::shared_ptr<std::atomic<bool>> closing = s.closing;
  // Looking for the old program and starting it take a moment: not on the UI thread.
  std::thread([program, name, message, closing] {
    std::string why;
    // Only a successful restart is reported in the window; a failed one only goes to the log.
    const bool started = restart_old_program(program, name, &why);
    if (!started) log_line("the old program was not started again: " + why);
    if (!started) return;
    ui_call([closing, message] {
      if (closing->load()) return;
      set_gbk(updater_ui().标签7, message + old_program_back_message());
    });
  }).detach();
}

}  // namespace tavlo
