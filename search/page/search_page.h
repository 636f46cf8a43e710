// The search page of the window: the handlers of its controls (declared with the window's
// other handlers), the search worker and the filling of the result list.
#pragma once

#include "platform/qt/window_side.h"

#include <memory>
#include <mutex>
#include <vector>

#include "search/scrapers.h"
#include "search/search_driver.h"

class QTreeWidget;

namespace tavlo {

// The search box's form text, which doubles as its placeholder.
inline constexpr const char* SEARCH_PLACEHOLDER = "请输入搜索内容";
// Said in the status line and the notice when the site could not be reached.
inline constexpr const char* SEARCH_FAILED_TEXT = "搜索失败：网站无法访问，请重新搜索。";

// Inserts `rows` (in list order, as result_rows gives them) above the rows already in
// `list`. UI thread.
void fill_result_rows(QTreeWidget* list, const std::vector<ResultRow>& rows);

// The body of a search worker: fetches `job`, scrapes it and hands the rows and the
// status changes to the UI thread. Whatever it brings is dropped when a newer search has
// started since `generation` was taken. `lock` is the ui_lock, handed over by the starter;
// it is held, in the order of `ticket` (taken when the worker was started), from before
// the fetch until the rows are added, and no longer.
void search_worker(SearchJob job, unsigned generation, std::shared_ptr<std::mutex> lock,
                   unsigned long long ticket);

}  // namespace tavlo
