/*
 * Runs the favourites page: the constructor builds the list, its context menu and a handler that
 * reloads the list each time the page is shown. Each action opens the store at with_.store_path
 * through one call and reports its outcome on the shell's notice panel. add and load call changed_
 * when it is set, and delete_selected does so through its closing load. The ID and hash columns
 * are the only link from a list row back to its record.
 */
#include "favourites/page/favourites_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QTreeWidget>

#include "platform/qt/qt_text.h"
#include "shell/artwork.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "web/rows.h"

namespace tavlo {

namespace {

constexpr const char* ADDED = "恭喜！加入收藏成功。";
constexpr const char* ADD_FAILED = "加入收藏失败！";
constexpr const char* UNREADABLE = "收藏数据无法读取！";
constexpr const char* DELETED = "数据已删除完成......";
constexpr const char* DELETE_FAILED = "数据删除失败！";
constexpr const char* DELETE_MISSING = "该收藏已不存在！";
constexpr const char* DELETE_QUESTION = "确定要删除收藏“%1”吗?";
constexpr const char* COPIED = "已复制";
const std::vector<ListColumn> FAVOURITE_COLUMNS = {{"ID", 0, Qt::AlignLeft},
                                                   {"影片名称", 423, Qt::AlignLeft},
                                                   {"影片大小", 80, Qt::AlignHCenter},
                                                   {"path", 0, Qt::AlignLeft},
                                                   {"MD5", 0, Qt::AlignLeft}};
// load writes each record's hash into column 3 (headed "path"), so selected_link reads it back
// from this index.
constexpr int HASH_COLUMN = 3;

}  // namespace

FavouritesPage::FavouritesPage(Shell& shell, FavouritesCollaborators with)
    : shell_(shell), with_(std::move(with)) {
  root_ = picture_box(nullptr, "我的收藏背景框", 0, 0, 698, 374);
  QLabel* frame = picture_box(root_, "收藏背景框", 175, 31, 522, 374);
  list_ = report_list(frame, "收藏列表框", -1, -2, 523, 345, FAVOURITE_COLUMNS);
  set_list_row_height(list_);
  menu_ = popup_menu(shell.window(), "收藏右键",
                     {{"加入百度云", [this] { with_.submit_offline(selected_link()); }},
                      {"破解迅雷", [this] { with_.play(selected_link(), PlayRoute::play_api); }},
                      {"-", nullptr},
                      {"删除文件", [this] { delete_selected(); }},
                      {"复制地址", [this] { copy_selected_link(); }}});
  // The list pages share one picture, decoded when the page first shows.
  on_first_show(root_, [this] { set_box_art(root_, "bg_lists"); });
  shell.place(Page::favourites, root_);
  // The menu pops up only when the selected row has ID text, that is, when a row is selected.
  QObject::connect(list_, &QWidget::customContextMenuRequested, root_, [this] {
    if (!selected_cell(list_, 0).isEmpty()) pop_up(menu_);
  });
  // Each showing reloads from the store; the waiting text stays until load replaces it on failure
  // or flashes the notice.
  shell.on_shown(Page::favourites, [this] {
    shell_.notice().show();
    shell_.notice().set_text(u8("正在读取收藏数据,请稍后......"));
    load();
  });
}

std::string FavouritesPage::selected_link() const {
  // Turns the selected row's stored hash back into UTF-8 and builds the magnet link that the
  // menu's actions use.
  return magnet_of_hash(utf8_of(selected_cell(list_, HASH_COLUMN)));
}

void FavouritesPage::copy_selected_link() {
  QGuiApplication::clipboard()->setText(qs_utf8(selected_link()));
  const NoticePanel& notice = shell_.notice();
  notice.show();
  notice.set_text(u8(COPIED));
  notice.flash();
}

void FavouritesPage::add(const FavouriteRecord& record) {
  const StoreResult r = append_favourite(with_.store_path, record, TextForm::utf8);
  // Success only once the row is stored.
  const NoticePanel& notice = shell_.notice();
  notice.show();
  notice.set_text(u8(r.status == StoreStatus::ok ? ADDED : ADD_FAILED));
  // changed_ runs even when the append failed, because listeners reread the store anyway.
  if (changed_) changed_();
  notice.flash();
}

void FavouritesPage::load() {
  // Cleared first, so an unreadable store leaves an empty list behind its message.
  list_->clear();
  const FavouritesList got = read_favourites(with_.store_path, TextForm::utf8);
  const NoticePanel& notice = shell_.notice();
  if (got.result.status != StoreStatus::ok) {
    notice.show();
    notice.set_text(u8(UNREADABLE));
  } else {
    // Each record goes in at the top, so the newest comes first; one insertion of the
    // whole list gives the same order without a layout pass per row.
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(got.records.size()));
    // Walking backwards turns records with IDs 1, 2, 3 into rows 3, 2, 1.
    for (auto it = got.records.rbegin(); it != got.records.rend(); ++it) {
      auto* item = new QTreeWidgetItem;
      // The ID shown is the ID plus 10000: record 7 shows as "10007".
      item->setText(0, QString::fromStdString(favourite_id_text(it->id)));
      item->setText(1, qs_utf8(it->name));
      item->setText(2, qs_utf8(it->size));
      item->setText(3, qs_utf8(it->hash));
      items.append(item);
    }
    list_->insertTopLevelItems(0, items);
  }
  if (changed_) changed_();
  notice.flash();
}

void FavouritesPage::delete_selected() {
  // A kept favourite goes only when the user says so.
  if (!shell_.ask(u8(DELETE_QUESTION).arg(selected_cell(list_, 1)))) return;
  // Reverses favourite_id_text: "10007" gives record 7.
  const long long id = favourite_id_of_text(utf8_of(selected_cell(list_, 0)));
  const StoreResult r = delete_favourite_record(with_.store_path, id);
  // Told after the deletion, as it came out; the reload shows the table as it now is.
  const char* text = DELETE_FAILED;
  if (r.status == StoreStatus::ok) text = DELETED;
  if (r.status == StoreStatus::not_found) text = DELETE_MISSING;
  if (r.status == StoreStatus::unreadable) text = UNREADABLE;
  shell_.notice().show();
  shell_.notice().set_text(u8(text));
  // The reload runs whatever the deletion's outcome, so a vanished record also leaves the list.
  load();
}

}  // namespace tavlo
