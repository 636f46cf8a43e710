// The cloud-history page: the video list, playing a file, deleting files.
#pragma once

#include "platform/qt/window_side.h"

#include <string>

#include "cloud/page/cloud_account.h"
#include "playback/page/play.h"
#include "shell/latest_job.h"

class QLabel;
class QMenu;
class QTreeWidget;

namespace tavlo {

class Shell;

class VideoPage {
 public:
  VideoPage(Shell& shell, SharedAccount account, Play play);
  VideoPage(const VideoPage&) = delete;
  VideoPage& operator=(const VideoPage&) = delete;

  void load();     // a newer load replaces an older one
  void play_selected();
  void delete_selected();
  void clear_folder();  // asks first

 private:
  void delete_and_reload(std::string body);

  Shell& shell_;
  SharedAccount account_;
  Play play_;
  QLabel* root_;
  QTreeWidget* list_;
  QMenu* menu_;
  LatestJob loads_;
};

}  // namespace tavlo
