// The favourites page of the window: the favourites list, its menu's actions, and the
// search results' "加入收藏". Every action runs on the window thread; the store is opened
// and closed by each one.
#include <QClipboard>
#include <QGuiApplication>
#include <QList>
#include <QTreeWidget>
#include <string>

#include "state/app_state.h"
#include "favourites/favourites_store.h"
#include "shell/handlers.h"
#include "shell/notice_panel.h"
#include "web/percent.h"
#include "playback/page/play_entry.h"
#include "platform/qt/qt_text.h"
#include "web/rows.h"
#include "web/text.h"
#include "shell/ui.h"

namespace tavlo {

namespace {

constexpr const char* ADDED = "恭喜！加入收藏成功。";
constexpr const char* ADD_FAILED = "加入收藏失败！";
constexpr const char* UNREADABLE = "收藏数据无法读取！";
constexpr const char* DELETED = "数据已删除完成......";
constexpr const char* DELETE_FAILED = "数据删除失败！";
constexpr const char* DELETE_MISSING = "该收藏已不存在！";
constexpr const char* CLOUD_WAIT = "正在加入百度云,请耐心等待......";

// A cell of the selected row of `list`, GBK; "" without a selection.
std::string selected_cell(QTreeWidget* list, int column) {
  const QList<QTreeWidgetItem*> rows = list->selectedItems();
  if (rows.isEmpty()) return {};
  return gbk_of(rows.first()->text(column));
}

std::string selected_favourite_link() { return magnet_of_hash(selected_cell(ui().收藏列表框, 3)); }

}  // namespace

void add_result_to_favourites() {
  QTreeWidget* results = ui().超级列表框1;
  FavouriteRecord rec;
  rec.name = selected_cell(results, 1);
  rec.size = selected_cell(results, 2);
  rec.hash = selected_cell(results, 3);
  const StoreResult r = append_favourite(app_state().favourites_path, rec, TextForm::gbk);
  // Success only once the row is stored.
  show_notice();
  set_notice_text(gbk(r.status == StoreStatus::ok ? ADDED : ADD_FAILED));
  flash_notice();
}

void load_favourites() {
  QTreeWidget* list = ui().收藏列表框;
  list->clear();
  const FavouritesList got = read_favourites(app_state().favourites_path, TextForm::gbk);
  if (got.result.status != StoreStatus::ok) {
    show_notice();
    set_notice_text(gbk(UNREADABLE));
  } else {
    // Each record goes in at the top, so the newest comes first; one insertion of the
    // whole list gives the same order without a layout pass per row.
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(got.records.size()));
    for (auto it = got.records.rbegin(); it != got.records.rend(); ++it) {
      auto* item = new QTreeWidgetItem;
      item->setText(0, QString::fromStdString(favourite_id_text(it->id)));
      item->setText(1, qs_gbk(it->name));
      item->setText(2, qs_gbk(it->size));
      item->setText(3, qs_gbk(it->hash));
      items.append(item);
    }
    list->insertTopLevelItems(0, items);
  }
  flash_notice();
}

void delete_favourite() {
  const long long id = favourite_id_of_text(selected_cell(ui().收藏列表框, 0));
  const StoreResult r = delete_favourite_record(app_state().favourites_path, id);
  // Told after the deletion, as it came out; the reload shows the table as it now is.
  const char* text = DELETE_FAILED;
  if (r.status == StoreStatus::ok) text = DELETED;
  if (r.status == StoreStatus::not_found) text = DELETE_MISSING;
  if (r.status == StoreStatus::unreadable) text = UNREADABLE;
  show_notice();
  set_notice_text(gbk(text));
  load_favourites();
}

void add_favourite_to_cloud() {
  app_state().play_address = selected_favourite_link();  // the submission encodes it itself
  show_notice();
  set_notice_text(gbk(CLOUD_WAIT));
  start_offline_submission();
}

void play_favourite() {
  AppState& s = app_state();
  s.play_address = percent_encode(selected_favourite_link(), true);
  s.play_mode = std::string(1, '0');  // "0": through the play-API page
  play_link();
}

void copy_favourite_address() { QGuiApplication::clipboard()->setText(qs_gbk(selected_favourite_link())); }

}  // namespace tavlo
