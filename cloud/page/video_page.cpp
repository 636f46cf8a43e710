#include "cloud/page/video_page.h"

#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "cloud/cloud_answer.h"
#include "cloud/cloud_videos.h"
#include "platform/qt/qt_text.h"
#include "shell/artwork.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "shell/workers.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

constexpr const char* VIDEO_LIST_FAILURE_TEXT = "视频列表载入失败，请检查网络后重试。";
constexpr const char* CLEAR_FOLDER_QUESTION = "确定要删除云端 /Tavlo 文件夹中的所有文件吗?";
constexpr const char* DELETE_FILE_QUESTION = "确定要从云端删除文件“%1”吗?";
constexpr const char* NO_PERMISSION_TEXT = "请先登录百度账号！";
const std::vector<ListColumn> VIDEO_COLUMNS = {{"ID", 0, Qt::AlignLeft},
                                               {"影片名称", 423, Qt::AlignLeft},
                                               {"影片大小", 80, Qt::AlignHCenter},
                                               {"path", 0, Qt::AlignLeft},
                                               {"MD5", 0, Qt::AlignLeft}};
constexpr int PATH_COLUMN = 3;
constexpr int MD5_COLUMN = 4;

void fill_video_rows(QTreeWidget* list, const std::vector<VideoRow>& rows) {
  list->clear();
  QList<QTreeWidgetItem*> items;
  for (const VideoRow& r : rows) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, qs_gbk(r.id));
    item->setText(1, qs_gbk(r.name));
    item->setText(2, qs_gbk(r.size));
    item->setText(3, qs_gbk(r.path));
    item->setText(4, qs_gbk(r.md5));
    items.append(item);
  }
  list->insertTopLevelItems(0, items);
}

}  // namespace

VideoPage::VideoPage(Shell& shell, SharedAccount account, Play play)
    : shell_(shell), account_(std::move(account)), play_(std::move(play)) {
  root_ = picture_box(nullptr, "百度云播记录背景框", 0, 0, 698, 374);
  QLabel* frame = picture_box(root_, "视频列表背景框", 175, 31, 522, 374);
  list_ = report_list(frame, "视频列表框", -1, -2, 523, 345, VIDEO_COLUMNS);
  set_list_row_height(list_);
  menu_ = popup_menu(shell.window(), "视频列表菜单",
                     {{"双击播放", [this] { play_selected(); }},
                      {"刷新列表", [this] { load(); }},
                      {"-", nullptr},
                      {"删除文件", [this] { delete_selected(); }},
                      {"清空所有", [this] { clear_folder(); }}});
  // The list pages share one picture, decoded when the page first shows.
  on_first_show(root_, [this] { set_box_art(root_, "bg_lists"); });
  shell.place(Page::cloud_videos, root_);
  QObject::connect(list_, &QWidget::customContextMenuRequested, root_, [this] { pop_up(menu_); });
  QObject::connect(list_, &QTreeWidget::itemDoubleClicked, root_, [this] { play_selected(); });
  shell.on_shown(Page::cloud_videos, [this] {
    shell_.notice().show();
    shell_.notice().set_text(u8("百度云视频列表载入中,请稍后......"));
    load();
  });
}

void VideoPage::load() {
  loads_.start(loads_.renew(), [this, notice = shell_.notice()](const LatestJob::Ticket& t) {
    VideoListOutcome out = run_video_list(video_list_address());
    if (!t.current()) return;
    t.deliver([this, rows = std::move(out.rows)] { fill_video_rows(list_, rows); });
    if (out.no_permission) {
      // An empty list would say nothing of why: the user is sent to log in, as the task
      // list does.
      notice.show();
      notice.set_text(u8(NO_PERMISSION_TEXT));
      t.deliver([this] { shell_.select_inner(Page::login); });
    }
    // The emptied list says nothing of a failure; the panel does (also for a reload that
    // did not raise it).
    if (out.failed) {
      notice.show();
      notice.set_text(u8(VIDEO_LIST_FAILURE_TEXT));
    }
    notice.flash();
  });
}

void VideoPage::play_selected() {
  if (selected_cell(list_, 0).isEmpty()) return;
  // The cloud's own texts are GBK; the play room's are UTF-8.
  play_(gbk_to_utf8(web_player_address(gbk_of(selected_cell(list_, PATH_COLUMN)),
                                       gbk_of(selected_cell(list_, MD5_COLUMN)))),
        PlayRoute::direct);
}

// The file-manager request on a worker while the window waits, then a fresh list.
void VideoPage::delete_and_reload(std::string body) {
  const bool done = run_pumped([body = std::move(body), account = account_] {
    const CloudRequestOutcome out = post_with_cookies(file_manager_address(), body, account->cookies());
    if (out.answered) account->merge_cookies(out.returned_cookies);
  });
  if (done) load();
}

void VideoPage::delete_selected() {
  if (selected_cell(list_, 0).isEmpty()) return;
  // A file of the cloud goes only when the user says so.
  if (!shell_.ask(u8(DELETE_FILE_QUESTION).arg(selected_cell(list_, 1)))) return;
  delete_and_reload(delete_file_body(gbk_of(selected_cell(list_, PATH_COLUMN))));
}

void VideoPage::clear_folder() {
  // The whole folder goes only when the user says so.
  if (!shell_.ask(CLEAR_FOLDER_QUESTION)) return;
  delete_and_reload(clear_folder_body());
}

}  // namespace tavlo
