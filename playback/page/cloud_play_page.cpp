#include "playback/page/cloud_play_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include "platform/hosts.h"
#include "platform/qt/browser.h"
#include "platform/qt/placeholder_box.h"
#include "platform/qt/qt_text.h"
#include "shell/artwork.h"
#include "shell/shell.h"
#include "shell/window_parts.h"

namespace tavlo {

namespace {

// Without the blanks around it (the ASCII space and the ideographic space): a link pasted
// with a blank before or after it is the link itself.
QString without_outer_spaces(const QString& text) {
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QChar(0x3000); };
  qsizetype begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

QString announcement_address() {
  return QString::fromStdString("http://" + hosts().maker + "/SOFT/Main.html");
}

CloudPlayPage::CloudPlayPage(Shell& shell, Play play) : shell_(shell), play_(std::move(play)) {
  root_ = picture_box(nullptr, "云播放背景框", 0, 0, 698, 374);
  address_ = edit_box(root_, "云播地址框", 196, 18, 400, 34, CLOUD_PLAY_PLACEHOLDER);
  {
    QPalette grey = address_->palette();
    grey.setColor(QPalette::Text, QColor(192, 192, 192));
    address_->setPalette(grey);
  }
  play_button_ = transparent_label(root_, "云播BN", 599, 18, 83, 34);
  play_button_->setCursor(Qt::PointingHandCursor);
  QLabel* frame = picture_box(root_, "背景框", 175, 70, 523, 304);
  announcement_ = browser(frame, "网页公告区", -1, -1, 526, 306);
  // Shown once the window is drawn (show_announcement): a web view that shows starts the
  // web engine.
  announcement_->hide();
  announcement_->refuse_context_menu();
  set_box_art(root_, "bg_cloudplay");
  shell.place(Page::cloud_play, root_);

  on_left_press(address_, [this] { placeholder_box_pressed(address_); }, false);
  on_focus_lost(address_, [this] { address_focus_lost(); });
  placeholder_box_give_way_to_keyboard(address_, u8(CLOUD_PLAY_PLACEHOLDER));
  on_left_press(play_button_, [this] { play_pressed(); }, true);
  // Enter in the box plays, as the button does.
  on_enter_key(address_, [this] { play_pressed(); });
}

void CloudPlayPage::show_announcement() {
  announcement_->show();
  announcement_->navigate(announcement_address());
}

void CloudPlayPage::play_pressed() {
  const QString raw = without_outer_spaces(address_->text());
  if (raw.isEmpty() || raw == u8(CLOUD_PLAY_PLACEHOLDER)) {
    const NoticePanel& notice = shell_.notice();
    notice.show();
    notice.set_text(u8("请输入有效的视频地址！"));
    notice.flash();
    return;
  }
  play_(utf8_of(raw), PlayRoute::play_api);
}

void CloudPlayPage::play_as_pasted(const QString& link) {
  // The box holds the link alone, in black, as after a press into it and a paste.
  placeholder_box_pressed(address_);
  address_->setText(link);
  play_pressed();
}

void CloudPlayPage::address_focus_lost() {
  placeholder_box_focus_lost(address_, u8(CLOUD_PLAY_PLACEHOLDER));
}

}  // namespace tavlo
