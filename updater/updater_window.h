// The updater's window and its handlers: it reads the installed version, shows what the
// update page announces, downloads a newer program with a progress display, ends the old
// program, starts the new one and ends itself. Only the UI thread touches the controls.
#pragma once

#include "platform/qt/window_side.h"

#include <memory>
#include <string>

#include "updater/download.h"
#include "updater/update_notice.h"

class QWidget;
class QLabel;
class QProgressBar;
class QTimer;

namespace tavlo {

struct UpdaterUi {
  QWidget* 窗口 = nullptr;
  QLabel* 标签1 = nullptr;
  QLabel* 标签2 = nullptr;
  QLabel* 标签3 = nullptr;
  QLabel* 标签7 = nullptr;
  QLabel* 图片框1 = nullptr;
  QProgressBar* 进度条1 = nullptr;
  QLabel* 标签4 = nullptr;
  QLabel* 标签5 = nullptr;
  QLabel* 标签6 = nullptr;
  QTimer* 时钟1 = nullptr;
};
// Aborts off the UI thread.
UpdaterUi& updater_ui();

// What the updater holds while it runs; UI thread only.
struct UpdaterState {
  std::string settings_path;      // the program's settings file (UTF-8 path)
  std::string page_address;       // the update page
  std::string own_folder;         // where the new program is written: the updater's folder
  std::string own_name;           // the updater's file name
  std::string installed_exe;      // GBK, from the settings file
  std::string installed_version;  // GBK, from the settings file
  UpdateNotice notice;
  long long download_total = 0;
  std::unique_ptr<Download> download;
  std::string new_program;        // UTF-8 path of the file the download writes
  // The announced name is the installed program's own: the download (new_program, a
  // staging file beside it) replaces program_path, the installed program, in place.
  bool replaces_program = false;
  std::string program_path;       // UTF-8: the installed program, beside the updater
  // Set when the window goes: the check's request ends at once and its results are dropped.
  std::shared_ptr<std::atomic<bool>> closing;
  bool finishing = false;
};
UpdaterState& updater_state();

// The texts the updater shows (GBK).
std::string suspension_message();
std::string download_failed_message();
std::string start_failed_message();    // the new version did not start
std::string install_failed_message();  // it could not be put in place
std::string old_program_back_message();  // added when the old program was started again
std::string update_failed_status();    // 标签6 after a failure

// Builds the window (340 x 200) and its controls; fills updater_state() with the settings
// file, the update page address and the updater's own folder and name.
QWidget* create_updater_window();
// Takes the window down: the check is told to stop, a running transfer is cancelled (its
// temporary file removed) and waited for.
void destroy_updater_window();

void updater_start();
void updater_check(std::string page_address, std::string installed_version, std::string own_name,
                   std::shared_ptr<std::atomic<bool>> closing);
void start_download(const std::string& address, const std::string& name);
void transfer_event(int event, long long value);
void show_progress();
void finish_update();
// An update that cannot go on: `message` (GBK) in 标签7, 标签6 says it failed; the old
// program is started again when it no longer runs (the main program ends as it hands over).
void update_failed(const std::string& message);

}  // namespace tavlo
