// The search page of the window: the keyword box, the result list and its menu, paging,
// the advert beside the list; the search worker and the filling of the result list.
#pragma once

#include "platform/qt/window_side.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/page/offline_submission.h"
#include "favourites/page/favourites_page.h"
#include "playback/page/play.h"
#include "search/result_marks.h"
#include "search/scrapers.h"
#include "search/search_driver.h"
#include "shell/latest_job.h"

class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidget;

namespace tavlo {

class Browser;
class PictureButton;
class Shell;

// The search box's form text, which doubles as its placeholder.
inline constexpr const char* SEARCH_PLACEHOLDER = "请输入搜索内容";
// Said in the status line and the notice when the site could not be reached.
inline constexpr const char* SEARCH_FAILED_TEXT = "搜索失败：网站无法访问，请重新搜索。";
// ... when it gave no answer in time.
inline constexpr const char* SEARCH_TIMED_OUT_TEXT = "搜索失败：网站响应超时，请重新搜索。";
// ... when what it answered was no results page.
inline constexpr const char* SEARCH_NOT_A_PAGE_TEXT = "搜索失败：网站返回的不是搜索结果页面，请重新搜索。";
// The text for a failure (nullptr for none).
const char* search_failure_text(SearchFailure failure);

// The tooltips of the marks a result row shows before its name.
inline constexpr const char* FAVOURITE_MARK_TEXT = "已收藏";
inline constexpr const char* OFFLINE_MARK_TEXT = "已在离线列表";

// What the result list's menu hands to other rooms, and where it learns what the user has.
struct SearchCollaborators {
  SubmitOffline submit_offline;      // 加入百度云, a double-click with a play-API page
  AddFavourite add_favourite;        // 加入收藏
  Play play;                         // 破解迅雷, a double-click without one
  FavouriteHashes favourite_hashes;  // the favourites now, for the rows' marks
};

class SearchPage {
 public:
  SearchPage(Shell& shell, SearchCollaborators with);
  SearchPage(const SearchPage&) = delete;
  SearchPage& operator=(const SearchPage&) = delete;

  void start_search();       // 搜索BN, Enter in the box
  void load_more_results();  // 加载更多BN

  // The rows' marks follow what the user has: the favourites may have changed (they are
  // read again), the offline task list was loaded with these info-hashes.
  void favourites_changed();
  void offline_tasks_loaded(const std::vector<std::string>& hashes);

  // The site of the current search: the drawn one, until another site answers in its place
  // ("" before the first search).
  const std::string& site() const { return site_; }

 private:
  // The site a search settled on (the one that answered, else the drawn one), shared with
  // the load-more jobs that continue it: they wait for the search's turn and read it then.
  struct SettledSite {
    std::mutex m;
    std::string site;
  };
  // A fetch of one page: page 1 asks the sites in turn from `site` on; a later page asks the
  // site the search settled on.
  struct PageJob {
    std::string keyword;  // UTF-8
    long long page = 1;
    std::string drawn;
    std::shared_ptr<SettledSite> settled;
  };

  bool keyword_missing();
  void start_job(LatestJob::Ticket ticket, PageJob job);
  void deliver_page(const std::vector<ResultRow>& rows, bool fetched, long long page);
  void mark_rows();
  void show_menu();
  void submit_selected();
  void play_selected();
  std::string selected_link() const;
  void copy_selected_link();  // 复制地址

  Shell& shell_;
  SearchCollaborators with_;
  QLabel* root_;
  QLineEdit* box_;
  PictureButton* search_button_;
  QTreeWidget* list_;
  QLabel* status_;
  QLineEdit* page_box_;
  PictureButton* more_button_;
  Browser* advert_;
  QMenu* menu_;

  std::string site_;
  std::shared_ptr<SettledSite> settled_;
  // The highest page asked for in the current search. Load-more counts from it as well as
  // from the page box, so two quick clicks ask for two different pages.
  long long requested_page_ = 1;
  SeenHashes shown_hashes_;  // the info-hashes the list holds (UI thread)
  OwnedFilms owned_;         // what the rows' marks show (UI thread)
  bool favourites_read_ = false;
  // Pages of one search land in the order they were asked for; a newer search drops them.
  LatestJob searches_{LatestJob::Order::in_turn};
};

// Inserts `rows` (in list order, as result_rows gives them) above the rows already in
// `list`. UI thread.
void fill_result_rows(QTreeWidget* list, const std::vector<ResultRow>& rows);

QString advert_address();

}  // namespace tavlo
