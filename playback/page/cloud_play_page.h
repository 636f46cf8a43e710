// The cloud-play page: the address box, its play button and the announcement area.
#pragma once

#include "platform/qt/window_side.h"

#include <QString>

#include "playback/page/play.h"

class QLabel;
class QLineEdit;

namespace tavlo {

class Browser;
class Shell;

inline constexpr const char* CLOUD_PLAY_PLACEHOLDER = "支持磁力链/ED2K/迅雷/旋风/快车/http/mms/rtsp链接";

class CloudPlayPage {
 public:
  CloudPlayPage(Shell& shell, Play play);
  CloudPlayPage(const CloudPlayPage&) = delete;
  CloudPlayPage& operator=(const CloudPlayPage&) = delete;

  // Shows the announcement area and loads its page (starting the web engine, the longest
  // step of a start: the window is drawn first).
  void show_announcement();

  // A press on 云播BN.
  void play_pressed();
  // `link` as if pasted into 云播地址框 and 云播BN pressed: the way a link given to the
  // program (its command line, a later start) is played.
  void play_as_pasted(const QString& link);
  // 云播地址框 losing the focus.
  void address_focus_lost();

 private:
  Shell& shell_;
  Play play_;
  QLabel* root_;
  QLineEdit* address_;
  QLabel* play_button_;
  Browser* announcement_;
};

QString announcement_address();

}  // namespace tavlo
