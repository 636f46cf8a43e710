/*
 * Builds the offline-task page: a framed list of tasks, a right-click menu, and a fresh load each
 * time the page is shown. load runs run_task_list on a worker through LatestJob, so only the
 * newest load's rows reach the list, and then the optional loaded_ callback. Each row also keeps
 * its state and task_id as text, which cells_of reads back to build the removal requests. Removals
 * post those requests in order on a worker while the window waits, then reload the list.
 */
#include "cloud/page/task_page.h"

#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "cloud/cloud_answer.h"
#include "cloud/cloud_offline.h"
#include "platform/qt/qt_text.h"
#include "shell/artwork.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "shell/workers.h"

namespace tavlo {

namespace {

constexpr const char* NO_PERMISSION_TEXT = "请先登录百度账号！";
constexpr const char* TASK_LIST_FAILURE_TEXT = "离线列表载入失败，请检查网络后重试。";
// ID and task_id have width 0 but still hold the values that removal reads back.
const std::vector<ListColumn> TASK_COLUMNS = {{"ID", 0, Qt::AlignLeft},
                                              {"影片名称", 423, Qt::AlignLeft},
                                              {"是否完成", 80, Qt::AlignHCenter},
                                              {"task_id", 0, Qt::AlignLeft}};

void fill_task_rows(QTreeWidget* list, const std::vector<TaskRow>& rows) {
  list->clear();
  QList<QTreeWidgetItem*> items;
  for (const TaskRow& r : rows) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, qs_gbk(r.id));
    item->setText(1, qs_gbk(r.name));
    item->setText(2, qs_gbk(r.state));
    item->setText(3, qs_gbk(r.task_id));
    items.append(item);
  }
  // The rows are inserted together after the old ones are cleared, so the list shows one load's
  // rows only.
  list->insertTopLevelItems(0, items);
}

// Turns columns 2 (state) and 3 (task_id) back into GBK, the form the cloud texts came in.
TaskCells cells_of(const QTreeWidgetItem* row) { return {gbk_of(row->text(2)), gbk_of(row->text(3))}; }

}  // namespace

TaskPage::TaskPage(Shell& shell, SharedAccount account) : shell_(shell), account_(std::move(account)) {
  root_ = picture_box(nullptr, "正在下载背景框", 0, 0, 698, 374);
  QLabel* frame = picture_box(root_, "离线列表背景框", 175, 31, 522, 374);
  list_ = report_list(frame, "离线列表框", -1, -2, 522, 345, TASK_COLUMNS);
  set_list_row_height(list_);
  menu_ = popup_menu(shell.window(), "离线列表菜单",
                     {{"刷新列表", [this] { load(); }},
                      {"-", nullptr},
                      {"删除此文件", [this] { remove_selected(); }},
                      {"删除已完成", [this] { remove_all(true); }},
                      {"删除未完成", [this] { remove_all(false); }}});
  // The list pages share one picture, decoded when the page first shows.
  on_first_show(root_, [this] { set_box_art(root_, "bg_lists"); });
  shell.place(Page::tasks, root_);
  QObject::connect(list_, &QWidget::customContextMenuRequested, root_, [this] { pop_up(menu_); });
  shell.on_shown(Page::tasks, [this] {
    shell_.notice().show();
    shell_.notice().set_text(u8("离线列表载入中,请稍后......"));
    load();
  });
}

void TaskPage::load() {
  loads_.start(loads_.renew(), [this, account = account_, notice = shell_.notice()](
                                   const LatestJob::Ticket& t) {
    TaskListOutcome out = run_task_list(task_endpoint_address(), account->cookies());
    // Cookies are merged even from a load that a newer one has replaced, since they come from a
    // real answer.
    if (!out.failed) account->merge_cookies(out.returned_cookies);
    if (!t.current()) return;
    if (out.no_permission) {
      // The rows of the last load stay.
      notice.set_text(u8(NO_PERMISSION_TEXT));
      t.deliver([this] { shell_.select_inner(Page::login); });
    } else {
      t.deliver([this, rows = std::move(out.rows)] {
        fill_task_rows(list_, rows);
        // With no listener, filling the list is all a load does.
        if (!loaded_) return;
        std::vector<std::string> hashes;
        for (const TaskRow& r : rows)
          if (!r.hash.empty()) hashes.push_back(r.hash);
        loaded_(hashes);
      });
      if (out.failed) {
        notice.show();
        notice.set_text(u8(TASK_LIST_FAILURE_TEXT));
      }
    }
    notice.flash();
  });
}

// The requests one after another on a worker while the window waits, then a fresh list.
void TaskPage::send_and_reload(std::vector<std::string> bodies) {
  const bool done = run_pumped([bodies = std::move(bodies), account = account_] {
    const std::string address = task_endpoint_address();
    std::string cookies = account->cookies();
    for (const std::string& body : bodies) {
      const CloudRequestOutcome out = post_with_cookies(address, body, cookies);
      // Each request carries the cookies the previous answer left, so the order of `bodies`
      // matters.
      cookies = out.account_cookies;
      if (out.answered) account->merge_cookies(out.returned_cookies);
    }
  });
  // The list is reloaded only when run_pumped reports the requests done.
  if (done) load();
}

void TaskPage::remove_selected() {
  const QList<QTreeWidgetItem*> rows = list_->selectedItems();
  // Only the first selected row is removed; a row with an empty ID is ignored.
  if (rows.isEmpty() || rows.first()->text(0).isEmpty()) return;
  send_and_reload(remove_task_bodies(cells_of(rows.first())));
}

void TaskPage::remove_all(bool finished) {
  std::vector<TaskCells> rows;
  // Every row is passed; which of them go is decided by remove_tasks_bodies from `finished`.
  for (int i = 0; i < list_->topLevelItemCount(); ++i) rows.push_back(cells_of(list_->topLevelItem(i)));
  send_and_reload(remove_tasks_bodies(rows, finished));
}

}  // namespace tavlo
