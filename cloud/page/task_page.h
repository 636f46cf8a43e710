// The downloading page: the offline task list, cancel and delete.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <string>
#include <vector>

#include "cloud/page/cloud_account.h"
#include "shell/latest_job.h"

class QLabel;
class QMenu;
class QTreeWidget;

namespace tavlo {

class Shell;

class TaskPage {
 public:
  TaskPage(Shell& shell, SharedAccount account);
  TaskPage(const TaskPage&) = delete;
  TaskPage& operator=(const TaskPage&) = delete;

  void load();  // a newer load replaces an older one
  // Told, with the info-hash of each task's link, whenever a load fills the list. UI thread.
  void on_loaded(std::function<void(const std::vector<std::string>& hashes)> loaded) {
    loaded_ = std::move(loaded);
  }
  void remove_selected();
  void remove_all(bool finished);

 private:
  void send_and_reload(std::vector<std::string> bodies);

  Shell& shell_;
  SharedAccount account_;
  QLabel* root_;
  QTreeWidget* list_;
  QMenu* menu_;
  LatestJob loads_;
  std::function<void(const std::vector<std::string>&)> loaded_;
};

}  // namespace tavlo
