/*
 * Keeps the top-row and side buttons in step with the shown pages, so the current page's button is
 * disabled, and starts each list's load when its inner page opens. It also drives the now-playing
 * browser through ui() and app_state(): status text builds up until a completion marker appears,
 * and in play mode "0" pop-ups go to a hidden capture window with a fixed number of slots. The
 * file ends with the list context menus.
 */
#include "app/navigation.h"

#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include "state/app_state.h"
#include "platform/qt/browser.h"
#include "shell/handlers.h"
#include "platform/hosts.h"
#include "web/bounds.h"
#include "shell/notice_panel.h"
#include "platform/qt/picture_button.h"
#include "shell/program.h"
#include "app/settings_file.h"
#include "web/text.h"
#include "shell/ui.h"

namespace tavlo {

namespace {

QString http_address(const std::string& host, const char* path) {
  return QString::fromStdString("http://" + host + path);
}

// The accumulator keeps a bounded tail (STATUS_KEEP); a completed load stays recorded
// when trimmed.

QString done_three() { return QString::fromUtf8("完成完成完成"); }

void set_enabled(PictureButton* b, bool enabled) { b->setEnabled(enabled); }

}  // namespace

QString announcement_address() { return http_address(hosts().maker, "/SOFT/Main.html"); }
QString advert_address() { return http_address(hosts().maker, "/SOFT/pop.html"); }
QString live_tv_address() { return http_address(hosts().live_tv, "/images/img/100/"); }

void main_page_changed(int page) {
  Ui& u = ui();
  // Main pages: 0 my films, 1 search, 2 live TV, 3 now playing.
  if (page == 2) {
    u.关闭电视直播->show();
    set_enabled(u.电视直播BN, false);
  } else {
    set_enabled(u.电视直播BN, true);
    u.关闭电视直播->hide();
  }
  set_enabled(u.我的影片BN, page != 0);
  // The advert loads only on the first visit to search, while its browser still has no address.
  if (page == 1 && u.右侧广告浏览器->current_address().isEmpty())
    u.右侧广告浏览器->navigate(advert_address());
  set_enabled(u.影片搜索BN, page != 1);
  if (page == 3) {
    u.关闭正在播放->show();
    set_enabled(u.正在播放BN, false);
  } else {
    set_enabled(u.正在播放BN, true);
    u.关闭正在播放->hide();
  }
  // The close marks lie over the top buttons.
  u.关闭电视直播->raise();
  u.关闭正在播放->raise();
}

void my_page_changed(int page) {
  Ui& u = ui();
  set_enabled(u.云在线播放器BN, page != 0);
  if (page == 1) {
    set_enabled(u.登录百度账号BN, false);
    restore_account();
  } else {
    set_enabled(u.登录百度账号BN, true);
  }
  // The video and task lists reload on a worker at every visit to their page, with the notice
  // shown meanwhile; favourites load on this thread.
  if (page == 2) {
    set_enabled(u.百度云播放记录BN, false);
    show_notice();
    set_notice_text(gbk("百度云视频列表载入中,请稍后......"));
    start_worker(load_video_list);
  } else {
    set_enabled(u.百度云播放记录BN, true);
  }
  if (page == 3) {
    set_enabled(u.正在下载文件BN, false);
    show_notice();
    set_notice_text(gbk("离线列表载入中,请稍后......"));
    start_worker(load_task_list);
  } else {
    set_enabled(u.正在下载文件BN, true);
  }
  if (page == 4) {
    set_enabled(u.我的收藏BN, false);
    show_notice();
    set_notice_text(gbk("正在读取收藏数据,请稍后......"));
    load_favourites();
  } else {
    set_enabled(u.我的收藏BN, true);
  }
}

void live_tv_clicked() {
  Ui& u = ui();
  u.A高级选择夹->setCurrentIndex(2);
  const QString address = live_tv_address();
  // Navigates only when the address differs, so clicking the tab again does not restart a running
  // stream.
  if (u.电视直播浏览->current_address() != address) u.电视直播浏览->navigate(address);
}

void close_live_tv() {
  Ui& u = ui();
  u.A高级选择夹->setCurrentIndex(0);
  u.电视直播浏览->navigate(QStringLiteral("about:blank"));
}

void close_now_playing() {
  Ui& u = ui();
  u.正在播放BN->hide();
  u.正在播放浏览器->navigate(QStringLiteral("about:blank"));
  u.A高级选择夹->setCurrentIndex(1);
}

void now_playing_status_changed(const QString& text) {
  if (app_state().play_mode != "0") return;
  Ui& u = ui();
  // The new text adds at most STATUS_KEEP characters. When the sum is longer, only its last
  // STATUS_KEEP characters stay, with the marker put in front if it was seen anywhere, so a
  // completion survives the trim and later calls still find it.
  QString acc = u.判断状态->text() + text.right(STATUS_KEEP);
  const bool done = acc.contains(done_three());
  if (acc.size() > STATUS_KEEP) acc = (done ? done_three() : QString()) + acc.right(STATUS_KEEP);
  u.判断状态->setText(acc);
  // Once the marker has been seen, the loading picture gives way to the browser for good; until
  // then the picture stays shown.
  if (done) {
    u.载入图片框->hide();
    u.正在播放浏览器->show();
  } else {
    u.载入图片框->show();
  }
}

namespace {

void destroy_capture_window() {
  Ui& u = ui();
  if (!u.capture_window) return;
  u.capture_window->deleteLater();
  u.capture_window = nullptr;
  // The pop-up browsers are children of the capture window and go with it, so every slot is
  // cleared.
  for (void*& slot : app_state().popup_browsers) slot = nullptr;
}

void load_capture_window() {
  Ui& u = ui();
  // An existing capture window is reused.
  if (u.capture_window) return;
  auto* cw = new QWidget(nullptr, Qt::Window);
  cw->setObjectName(QStringLiteral("capture_window"));
  cw->resize(100, 100);
  cw->setAttribute(Qt::WA_DontShowOnScreen);
  auto* tmpl = new Browser(cw);
  tmpl->setObjectName(QString::fromUtf8("互联网浏览器2"));
  tmpl->setGeometry(272, 64, 32, 32);
  auto* clock = new QTimer(cw);
  clock->setObjectName(QString::fromUtf8("时钟1"));
  clock->setInterval(800);
  // Every 800 ms the window is destroyed if it is still the current one; the check skips a window
  // that has already been replaced.
  QObject::connect(clock, &QTimer::timeout, cw, [cw] {
    if (ui().capture_window == cw) destroy_capture_window();
  });
  clock->start();
  u.capture_window = cw;
}

}  // namespace

bool now_playing_new_window(QWebEngineView*& into) {
  into = nullptr;
  AppState& s = app_state();
  if (s.play_mode != "0") return false;  // unhandled: the default way
  load_capture_window();
  s.popup_count += 1;
  // The first pop-up raises the count to 1 and takes slot 0.
  const int slot = s.popup_count - 1;
  // Twenty slots; a later pop-up is cancelled rather than written past the table.
  if (slot < 0 || slot >= POPUP_SLOTS) return true;
  auto* copy = new Browser(ui().capture_window);
  copy->setObjectName(QString::fromUtf8("互联网浏览器2"));
  copy->setGeometry(272, 64, 32, 32);
  s.popup_browsers[std::size_t(slot)] = copy;
  copy->show();
  // The caller loads the pop-up into this off-screen browser.
  into = copy;
  return true;
}

QString selected_row_id(QTreeWidget* list) {
  const QList<QTreeWidgetItem*> rows = list->selectedItems();
  if (rows.isEmpty()) return {};
  return rows.first()->text(0);
}

void show_result_menu() {
  // The menu opens only for a selected row with a non-empty first column.
  if (selected_row_id(ui().超级列表框1).isEmpty()) return;
  ui().右键菜单->exec(QCursor::pos());
}

// These two menus open with or without a selection.
void show_video_list_menu() { ui().视频列表菜单->exec(QCursor::pos()); }
void show_task_list_menu() { ui().离线列表菜单->exec(QCursor::pos()); }

void show_favourite_menu() {
  if (selected_row_id(ui().收藏列表框).isEmpty()) return;
  ui().收藏右键->exec(QCursor::pos());
}

}  // namespace tavlo
