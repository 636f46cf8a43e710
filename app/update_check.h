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
// Whether the update page's version asks for an update: it must be there (an unreachable
// page or one without the markers gives none) and differ from ours.
bool version_asks_for_update(const std::string& page_version);
// Writes the carried updater at `path` (executable) unless a file is already there, which
// is then left unchanged. False when it had to be written and could not be.
bool write_updater_if_missing(const std::string& path);
// The question on the UI thread; the calling worker waits for the answer (true = Yes).
bool ask_about_update();

}  // namespace tavlo
