// The cloud-history page: the video list, playing a file, deleting files.
#include <QMessageBox>
#include <QTreeWidget>
#include <atomic>
#include <memory>

#include "state/app_state.h"
#include "cloud/page/cloud_page.h"
#include "cloud/cloud_videos.h"
#include "shell/handlers.h"
#include "web/http_request.h"
#include "shell/notice_panel.h"
#include "playback/page/play_entry.h"
#include "shell/program.h"
#include "platform/qt/qt_text.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"

namespace tavlo {

namespace {

constexpr const char* VIDEO_LIST_FAILURE_TEXT = "视频列表载入失败，请检查网络后重试。";
constexpr const char* CLEAR_FOLDER_QUESTION = "确定要删除云端 /Tavlo 文件夹中的所有文件吗?";

// Bumped by every load; a load that a newer one replaced neither fills the list nor
// touches the panel.
std::atomic<unsigned> video_generation{0};

bool is_current(unsigned generation) { return video_generation.load() == generation; }

void fill_video_rows(const std::vector<VideoRow>& rows) {
  QTreeWidget* list = ui().视频列表框;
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

// The file-manager request on a worker while the window waits, then a fresh list.
void delete_and_reload(std::string body) {
  const std::string cookies = account_cookies_copy();
  const bool done = run_pumped([body = std::move(body), cookies] {
    const CloudRequestOutcome out = post_with_cookies(file_manager_address(), body, cookies);
    if (out.answered) merge_account_cookies(out.returned_cookies);
  });
  if (done) start_worker(load_video_list);
}

}  // namespace

void load_video_list() {
  const unsigned generation = ++video_generation;
  VideoListOutcome out;
  {
    // A newer load makes this one pointless: its fetch ends at once.
    RequestCancel cancel([generation] { return !is_current(generation); });
    out = run_video_list(video_list_address());
  }
  if (!is_current(generation)) return;
  ui_call([rows = std::move(out.rows), generation] {
    if (!is_current(generation) || !ui().视频列表框) return;
    fill_video_rows(rows);
  });
  // The emptied list says nothing of a failure; the panel does (also for a reload that
  // did not raise it).
  if (out.failed) {
    show_notice();
    set_notice_text(gbk(VIDEO_LIST_FAILURE_TEXT));
  }
  flash_notice();
}

void play_cloud_video() {
  QTreeWidgetItem* row = selected_row(ui().视频列表框);
  if (!row) return;
  AppState& s = app_state();
  s.play_address = web_player_address(gbk_of(row->text(3)), gbk_of(row->text(4)));
  s.play_mode.assign(1, '1');  // the now-playing page opens play_address itself
  play_link();
}

void delete_cloud_file() {
  QTreeWidgetItem* row = selected_row(ui().视频列表框);
  if (!row) return;
  delete_and_reload(delete_file_body(gbk_of(row->text(3))));
}

void clear_cloud_folder() {
  // The whole folder goes only when the user says so.
  const auto answer = QMessageBox::question(
      ui().主窗口, QString::fromUtf8("Tavlo云播放影音盒"), qs(CLEAR_FOLDER_QUESTION),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes || !ui().主窗口) return;
  delete_and_reload(clear_folder_body());
}

}  // namespace tavlo
