// What every page stands on: the window, its two page containers, the notice panel and
// the page switch. The main window makes one; each page is handed it when it is made.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <vector>

#include "shell/notice_panel.h"

class QStackedWidget;
class QString;
class QWidget;

namespace tavlo {

// Every page of the window. The first five lie inside 我的影片 (B我的影片选择夹); the last
// three are pages of A高级选择夹 beside it.
enum class Page { cloud_play, login, cloud_videos, tasks, favourites, search, live_tv, now_playing };

class Shell {
 public:
  // Makes A高级选择夹 with 我的影片 and its B我的影片选择夹 on `window`, and the notice panel.
  // UI thread.
  explicit Shell(QWidget* window);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  QWidget* window() const { return window_; }
  const NoticePanel& notice() const { return notice_; }
  // The page 我的影片: the side buttons lie on it, over the left strip of its inner pages.
  QWidget* my_films() const { return my_films_; }
  QStackedWidget* main_pages() const { return main_pages_; }
  QStackedWidget* my_pages() const { return my_pages_; }

  // Puts `root` into its page's slot. Pages are placed in the order of the enum.
  void place(Page page, QWidget* root);
  // Makes `page` the one shown (for an inner page, 我的影片 first). UI thread.
  void show_page(Page page);
  // As show_page, and the page's hooks run also when it was the one shown already (its
  // content is to be loaded anew).
  void show_page_again(Page page);
  // Whether `page` is the one shown.
  bool showing(Page page) const;
  // Makes the inner page `page` the current one of 我的影片 without bringing 我的影片
  // forward.
  void select_inner(Page page);
  // `fn` runs whenever `page` becomes the one shown in its container.
  void on_shown(Page page, std::function<void()> fn);
  // `fn` runs whenever either container changes its page, before the page's own hooks.
  void on_change(std::function<void()> fn);

  // Asks a yes/no question in a box over the window; true for yes (no is the default).
  bool ask(const char* question_utf8) const;
  bool ask(const QString& question) const;

 private:
  void shown(Page page);

  QWidget* window_;
  QStackedWidget* main_pages_;
  QWidget* my_films_;
  QStackedWidget* my_pages_;
  NoticePanel notice_;
  std::vector<std::pair<Page, std::function<void()>>> on_shown_;
  std::vector<std::function<void()>> on_change_;
};

}  // namespace tavlo
