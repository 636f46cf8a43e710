/*
 * Maps each Page to a slot in one of two stacked widgets, opens pages on request and runs hooks
 * when a page changes. Inner pages live in B我的影片选择夹 at their enum value, and main pages live in
 * A高级选择夹 after 我的影片. The constructor fills every slot with an empty widget, which place later
 * swaps for the real page. show_page, showing and select_inner work out indexes with the same
 * helpers. Each container's currentChanged runs the on_change hooks first, then the on_shown hooks
 * of the page now current.
 */
#include "shell/shell.h"

#include <QMessageBox>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QWidget>

#include "shell/window_parts.h"

namespace tavlo {

namespace {
constexpr int MY_FILMS_INDEX = 0;
constexpr Page FIRST_MAIN_PAGE = Page::search;

bool is_inner(Page page) { return page < FIRST_MAIN_PAGE; }
int inner_index(Page page) { return static_cast<int>(page); }
// 我的影片 is index 0 of A高级选择夹; search, live TV and now playing follow.
int main_index(Page page) {
  // With search at 5, live_tv (6) lands at 6 - 5 + 1 = 2.
  return static_cast<int>(page) - static_cast<int>(FIRST_MAIN_PAGE) + 1;
}
}  // namespace

Shell::Shell(QWidget* window) : window_(window) {
  main_pages_ = tavlo::place(new QStackedWidget(window), "A高级选择夹", 1, 55, 698, 374);
  my_films_ = new QWidget();
  my_films_->setObjectName(u8("我的影片"));
  main_pages_->addWidget(my_films_);
  my_pages_ = tavlo::place(new QStackedWidget(my_films_), "B我的影片选择夹", 0, 0, 698, 374);
  // Every slot holds a stand-in until its page is placed, so each page keeps its index
  // whichever pages a window has.
  for (int i = 0; i < inner_index(FIRST_MAIN_PAGE); ++i) my_pages_->addWidget(new QWidget());
  // Main slots run from 1 (search) to 3 (now_playing); slot 0 is 我的影片.
  for (int i = main_index(FIRST_MAIN_PAGE); i <= main_index(Page::now_playing); ++i)
    main_pages_->addWidget(new QWidget());
  QObject::connect(main_pages_, &QStackedWidget::currentChanged, window, [this](int i) {
    for (const auto& fn : on_change_) fn();
    // Index 0 is 我的影片 itself: no page hooks run, and the inner page's hooks run only when B我的影片选择夹
    // changes.
    if (i > MY_FILMS_INDEX)
      shown(static_cast<Page>(static_cast<int>(FIRST_MAIN_PAGE) + i - 1));
  });
  QObject::connect(my_pages_, &QStackedWidget::currentChanged, window, [this](int i) {
    for (const auto& fn : on_change_) fn();
    shown(static_cast<Page>(i));
  });
  notice_ = NoticePanel::make(window);
}

void Shell::place(Page page, QWidget* root) {
  QStackedWidget* stack = is_inner(page) ? my_pages_ : main_pages_;
  const int index = is_inner(page) ? inner_index(page) : main_index(page);
  const int current = stack->currentIndex();
  // Without the blocker, the insert and remove below could fire currentChanged and run page hooks.
  const QSignalBlocker quiet(stack);  // a page put in place is not a page change
  QWidget* stand_in = stack->widget(index);
  // Inserting before removing keeps the later slots at their indexes throughout.
  stack->insertWidget(index, root);
  stack->removeWidget(stand_in);
  delete stand_in;
  // Insertion and removal may move the current index, so the page shown before is restored.
  stack->setCurrentIndex(current);
}

void Shell::show_page(Page page) {
  if (is_inner(page)) {
    main_pages_->setCurrentIndex(MY_FILMS_INDEX);
    my_pages_->setCurrentIndex(inner_index(page));
  } else {
    main_pages_->setCurrentIndex(main_index(page));
  }
}

void Shell::show_page_again(Page page) {
  const bool already = showing(page);
  show_page(page);
  // Setting the index already current emits no currentChanged, so the hooks are run here by hand.
  if (already) shown(page);
}

bool Shell::showing(Page page) const {
  if (is_inner(page))
    return main_pages_->currentIndex() == MY_FILMS_INDEX && my_pages_->currentIndex() == inner_index(page);
  return main_pages_->currentIndex() == main_index(page);
}

void Shell::select_inner(Page page) {
  // This still fires B我的影片选择夹's currentChanged, so the page's hooks run even though 我的影片 stays
  // behind.
  if (is_inner(page)) my_pages_->setCurrentIndex(inner_index(page));
}

void Shell::on_shown(Page page, std::function<void()> fn) {
  on_shown_.emplace_back(page, std::move(fn));
}

void Shell::on_change(std::function<void()> fn) { on_change_.push_back(std::move(fn)); }

void Shell::shown(Page page) {
  for (const auto& [p, fn] : on_shown_)
    if (p == page) fn();
}

bool Shell::ask(const char* question_utf8) const { return ask(u8(question_utf8)); }

bool Shell::ask(const QString& question) const {
  QMessageBox box(QMessageBox::Question, u8("Tavlo云播放影音盒"), question,
                  QMessageBox::Yes | QMessageBox::No, window_);
  // A question may name what a service sent (a file name): shown as it stands.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace tavlo
