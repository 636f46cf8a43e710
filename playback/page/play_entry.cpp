/*
 * Starts a play on the now-playing page from the shared app state. play_link clears the status
 * box, shows the page, then either opens play_address itself in a freshly started browser
 * (play_mode "1", after clearing temporary files) or opens the play-API page for it with the
 * loading picture shown and the browser hidden. The cloud-play handlers set that state from 云播地址框
 * before calling play_link, and pass the box's press and focus loss to the placeholder helpers.
 */
#include "playback/page/play_entry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStackedWidget>

#include "state/app_state.h"
#include "platform/qt/browser.h"
#include "platform/hosts.h"
#include "shell/notice_panel.h"
#include "web/percent.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/qt_text.h"
#include "web/text.h"
#include "platform/qt/placeholder_box.h"
#include "shell/ui.h"

namespace tavlo {

namespace {
constexpr int NOW_PLAYING_PAGE = 3;

}  // namespace

// `encoded_link` is appended as it stands, so it must already be percent-encoded.
std::string play_api_address(const std::string& encoded_link) {
  return "http://" + hosts().playapi + "/playapi.php?method=high&u=" + encoded_link;
}

void play_link() {
  Ui& u = ui();
  AppState& s = app_state();
  u.判断状态->clear();
  u.正在播放BN->show();
  u.A高级选择夹->setCurrentIndex(NOW_PLAYING_PAGE);
  if (s.play_mode == "1") {
    clear_temporary_internet_files();
    u.正在播放浏览器->start_afresh();
    u.载入图片框->hide();
    u.正在播放浏览器->show();
    u.正在播放浏览器->navigate(qs_gbk(s.play_address));
  } else {
    // Outside mode "1" the browser stays hidden and 载入图片框 covers the page while the play-API page
    // loads.
    u.载入图片框->show();
    u.正在播放浏览器->hide();
    u.正在播放浏览器->navigate(qs_gbk(play_api_address(s.play_address)));
  }
}

void cloud_play_pressed() {
  Ui& u = ui();
  AppState& s = app_state();
  const QString raw = u.云播地址框->text();
  s.play_mode.assign(1, '0');  // (a literal here trips a GCC 12 -Wrestrict false positive)
  // Both fields are set before the check below, so a refused entry still leaves them changed.
  s.play_address = percent_encode(gbk_of(raw), true);
  // An empty box, or one still showing the placeholder text, means no address: a notice and no
  // play.
  if (raw.isEmpty() || raw == QString::fromUtf8(CLOUD_PLAY_PLACEHOLDER)) {
    show_notice();
    set_notice_text(gbk("请输入有效的视频地址！"));
    flash_notice();
    return;
  }
  play_link();
}

void cloud_address_pressed() {
  QLineEdit* box = ui().云播地址框;
  placeholder_box_pressed(box);
}

void cloud_address_focus_lost() {
  QLineEdit* box = ui().云播地址框;
  placeholder_box_focus_lost(box, QString::fromUtf8(CLOUD_PLAY_PLACEHOLDER));
}

}  // namespace tavlo
