// The update check of the window: once, ten seconds after the window was made.
#pragma once

#include <string>

class QTimer;
class QWidget;

namespace tavlo {

class UpdateCheck {
 public:
  // The timer 时钟1 on `window`, ten seconds a tick; not yet running.
  explicit UpdateCheck(QWidget* window);
  void start();

 private:
  QTimer* clock_;
};

// The check itself, on a worker: the update page, the question, the updater started.
void check_for_update();
// The same for a program installed in `program_folder`. A folder the program may not write
// (a system install) cannot take the updater: the user is told to update through the
// system's package manager instead. An updater that cannot be written or started is
// reported in a box; the program goes on.
void check_for_update_in(const std::string& program_folder);
// Whether a file can be made in `folder` (tried, then removed).
bool folder_takes_files(const std::string& folder);
// Whether the update page's version asks for an update: it must be there (an unreachable
// page or one without the markers gives none) and differ from ours.
bool version_asks_for_update(const std::string& page_version);
// Writes the carried updater at `path` (executable) unless a file is already there, which
// is then left unchanged. False when it had to be written and could not be.
bool write_updater_if_missing(const std::string& path);
// The question on the UI thread; the calling worker waits for the answer (true = Yes).
bool ask_about_update();
// A box on the UI thread with `text` (UTF-8) and an OK button; the caller goes on at once.
void tell_about_update(const std::string& text_utf8, bool warning);

inline constexpr const char* UPDATE_THROUGH_PACKAGES_TEXT =
    "检测到有新版本。本程序安装在系统目录中，无法自行更新，请通过系统的软件包管理器安装新版本。";
inline constexpr const char* UPDATER_NOT_WRITTEN_TEXT = "无法写入更新程序 Updata.exe，无法更新。程序将继续运行。";
inline constexpr const char* UPDATER_NOT_STARTED_TEXT = "无法启动更新程序 Updata.exe，无法更新。程序将继续运行。";

}  // namespace tavlo
