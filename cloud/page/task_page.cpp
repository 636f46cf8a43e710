// The downloading page: the offline task list, cancel and delete.
#include <QStackedWidget>
#include <QTreeWidget>
#include <atomic>

#include "state/app_state.h"
#include "cloud/cloud_answer.h"
#include "cloud/cloud_offline.h"
#include "cloud/page/cloud_page.h"
#include "shell/handlers.h"
#include "web/http_request.h"
#include "shell/notice_panel.h"
#include "shell/program.h"
#include "platform/qt/qt_text.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"

namespace tavlo {

namespace {

constexpr const char* NO_PERMISSION_TEXT = "请先登录百度账号！";
constexpr const char* TASK_LIST_FAILURE_TEXT = "离线列表载入失败，请检查网络后重试。";
constexpr int LOGIN_PAGE = 1;

// Bumped by every load; a load that a newer one replaced neither fills the list nor
// touches the panel.
std::atomic<unsigned> task_generation{0};

bool is_current(unsigned generation) { return task_generation.load() == generation; }

void fill_task_rows(const TaskListCut& cut, const std::vector<TaskRow>& rows) {
  AppState& s = app_state();
  s.offline_task_names = cut.names;
  s.offline_task_statuses = cut.statuses;
  s.offline_task_ids = cut.ids;
  QTreeWidget* list = ui().离线列表框;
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
  list->insertTopLevelItems(0, items);
}

TaskCells cells_of(const QTreeWidgetItem* row) { return {gbk_of(row->text(2)), gbk_of(row->text(3))}; }

// The requests one after another on a worker while the window waits, then a fresh list.
void send_and_reload(std::vector<std::string> bodies) {
  const bool done = run_pumped([bodies = std::move(bodies), cookies = account_cookies_copy()]() mutable {
    const std::string address = task_endpoint_address();
    for (const std::string& body : bodies) {
      const CloudRequestOutcome out = post_with_cookies(address, body, cookies);
      cookies = out.account_cookies;
      if (out.answered) merge_account_cookies(out.returned_cookies);
    }
  });
  if (done) start_worker(load_task_list);
}

}  // namespace

void load_task_list() {
  const unsigned generation = ++task_generation;
  TaskListOutcome out;
  {
    // A newer load makes this one pointless: its fetch ends at once.
    RequestCancel cancel([generation] { return !is_current(generation); });
    out = run_task_list(task_endpoint_address(), account_cookies_copy());
  }
  if (!out.failed) merge_account_cookies(out.returned_cookies);
  if (!is_current(generation)) return;
  if (out.no_permission) {
    // The rows of the last load stay.
    set_notice_text(gbk(NO_PERMISSION_TEXT));
    ui_call([] {
      if (ui().B我的影片选择夹) ui().B我的影片选择夹->setCurrentIndex(LOGIN_PAGE);
    });
  } else {
    ui_call([cut = std::move(out.cut), rows = std::move(out.rows), generation] {
      if (!is_current(generation) || !ui().离线列表框) return;
      fill_task_rows(cut, rows);
    });
    if (out.failed) {
      show_notice();
      set_notice_text(gbk(TASK_LIST_FAILURE_TEXT));
    }
  }
  flash_notice();
}

void remove_task() {
  const QTreeWidgetItem* row = selected_row(ui().离线列表框);
  if (!row) return;
  send_and_reload(remove_task_bodies(cells_of(row)));
}

namespace {
void remove_tasks(bool finished) {
  QTreeWidget* list = ui().离线列表框;
  std::vector<TaskCells> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(cells_of(list->topLevelItem(i)));
  send_and_reload(remove_tasks_bodies(rows, finished));
}
}  // namespace

void remove_finished_tasks() { remove_tasks(true); }
void remove_unfinished_tasks() { remove_tasks(false); }

}  // namespace tavlo
