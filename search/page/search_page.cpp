#include "search/page/search_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/hosts.h"
#include "platform/qt/browser.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/placeholder_box.h"
#include "platform/qt/qt_text.h"
#include "search/search_sites.h"
#include "shell/artwork.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "shell/workers.h"
#include "web/rows.h"

namespace tavlo {

namespace {

const std::vector<ListColumn> RESULT_COLUMNS = {{"ID", 0, Qt::AlignLeft},
                                                {"文件名称", 435, Qt::AlignLeft},
                                                {"文件尺寸", 82, Qt::AlignHCenter},
                                                {"Hash值", 0, Qt::AlignLeft}};
constexpr int NAME_COLUMN = 1;
constexpr int SIZE_COLUMN = 2;
constexpr int HASH_COLUMN = 3;
// The marks before a name: a star, a cloud, or both side by side.
constexpr int MARK_GLYPH = 12;
constexpr int MARK_GAP = 2;
const QSize MARK_SIZE(2 * MARK_GLYPH + MARK_GAP, MARK_GLYPH);
// The page box holds at most this many digits of a page number: it is an edit box and may
// hold anything.
constexpr int PAGE_DIGITS = 9;

// The leading decimal number of a text, 0 when there is none.
long long leading_number(const QString& text) {
  long long n = 0;
  for (int i = 0; i < text.size() && i < PAGE_DIGITS; ++i) {
    const QChar c = text[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
    n = n * 10 + (c.unicode() - '0');
  }
  return n;
}

void draw_star(QPainter& p, qreal left) {
  QPolygonF star;
  const QPointF centre(left + MARK_GLYPH / 2.0, MARK_GLYPH / 2.0 + 0.5);
  for (int k = 0; k < 10; ++k) {
    const qreal radius = k % 2 == 0 ? MARK_GLYPH / 2.0 : MARK_GLYPH / 4.6;
    const qreal angle = (-90.0 + 36.0 * k) * std::numbers::pi / 180.0;
    star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  p.setPen(QPen(QColor(0xC8, 0x8A, 0x00), 0.8));
  p.setBrush(QColor(0xF2, 0xB0, 0x1E));
  p.drawPolygon(star);
}

void draw_cloud(QPainter& p, qreal left) {
  QPainterPath cloud;
  cloud.setFillRule(Qt::WindingFill);
  cloud.addEllipse(QRectF(left + 0.5, 4.5, 5.5, 5.5));
  cloud.addEllipse(QRectF(left + 3.0, 1.5, 6.5, 6.5));
  cloud.addEllipse(QRectF(left + 6.0, 4.0, 5.5, 6.0));
  cloud.addRect(QRectF(left + 3.0, 7.0, 6.0, 3.0));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3A, 0x86, 0xD8));
  p.drawPath(cloud.simplified());
}

const QIcon& mark_icon(ResultMarks marks) {
  // Index: favourite + 2 * offline; made once, on the UI thread, and never destroyed: a
  // picture must not outlive the application that made it.
  static auto* const icons = new QIcon[4];
  const int i = (marks.favourite ? 1 : 0) + (marks.offline ? 2 : 0);
  if (i == 0 || !icons[i].isNull()) return icons[i];
  QPixmap pm(MARK_SIZE);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  qreal left = 0;
  if (marks.favourite) {
    draw_star(p, left);
    left += MARK_GLYPH + MARK_GAP;
  }
  if (marks.offline) draw_cloud(p, left);
  p.end();
  icons[i] = QIcon(pm);
  return icons[i];
}

QString mark_tooltip(ResultMarks marks) {
  QStringList said;
  if (marks.favourite) said << u8(FAVOURITE_MARK_TEXT);
  if (marks.offline) said << u8(OFFLINE_MARK_TEXT);
  return said.join(QLatin1Char('\n'));
}

}  // namespace

const char* search_failure_text(SearchFailure failure) {
  switch (failure) {
    case SearchFailure::kNone:
      return nullptr;
    case SearchFailure::kTimedOut:
      return SEARCH_TIMED_OUT_TEXT;
    case SearchFailure::kNotAPage:
      return SEARCH_NOT_A_PAGE_TEXT;
    case SearchFailure::kUnreachable:
      break;
  }
  return SEARCH_FAILED_TEXT;
}

QString advert_address() {
  return QString::fromStdString("http://" + hosts().maker + "/SOFT/pop.html");
}

void fill_result_rows(QTreeWidget* list, const std::vector<ResultRow>& rows) {
  if (rows.empty()) return;
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const ResultRow& r : rows) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromLatin1(r.id.data(), static_cast<qsizetype>(r.id.size())));
    item->setText(1, qs_utf8(r.name));
    item->setText(2, qs_utf8(r.size));
    item->setText(3, qs_utf8(r.hash));
    items.append(item);
  }
  // One insertion of the whole page at the top: the same order as inserting each page
  // item at the top in turn, without a layout pass per row.
  list->insertTopLevelItems(0, items);
}

SearchPage::SearchPage(Shell& shell, SearchCollaborators with)
    : shell_(shell), with_(std::move(with)) {
  root_ = picture_box(nullptr, "影片搜索背景框", 0, 0, 698, 374);
  box_ = edit_box(root_, "搜索内容框", 28, 19, 400, 32, SEARCH_PLACEHOLDER);
  search_button_ = picture_button(root_, "搜索BN", 434, 18, 82, 34);
  QLabel* frame = picture_box(root_, "图片框1", 0, 101, 535, 237);
  list_ = report_list(frame, "超级列表框1", -1, -3, 537, 241, RESULT_COLUMNS);
  set_list_row_height(list_);
  list_->setIconSize(MARK_SIZE);
  status_ = transparent_label(root_, "搜索状态提示", 10, 343, 357, 28);
  page_box_ = edit_box(root_, "页数", 431, 345, 16, 20, "1");
  page_box_->hide();
  more_button_ = picture_button(root_, "加载更多BN", 452, 342, 80, 28);
  more_button_->hide();
  QLabel* advert_frame = picture_box(root_, "右侧广告背景框", 536, 0, 162, 374);
  advert_ = browser(advert_frame, "右侧广告浏览器", -1, -1, 164, 376);
  advert_->refuse_context_menu();
  menu_ = popup_menu(shell.window(), "右键菜单",
                     {{"加入百度云", [this] { submit_selected(); }},
                      {"破解迅雷", [this] { with_.play(selected_link(), PlayRoute::play_api); }},
                      {"-", nullptr},
                      {"加入收藏",
                       [this] {
                         with_.add_favourite({0, utf8_of(selected_cell(list_, NAME_COLUMN)),
                                              utf8_of(selected_cell(list_, SIZE_COLUMN)),
                                              utf8_of(selected_cell(list_, HASH_COLUMN))});
                       }},
                      {"复制地址", [this] { copy_selected_link(); }},
                      {"-", nullptr},
                      {"退出软件", [] { exit_program(0); }}});
  // Pictures when the page first shows: most starts never see it.
  on_first_show(root_, [this] {
    set_box_art(root_, "bg_search");
    set_button_art(search_button_, "btn_search", false);
    set_button_art(more_button_, "btn_loadmore", false);
  });
  shell.place(Page::search, root_);

  on_left_press(box_, [this] { placeholder_box_pressed(box_); }, false);
  on_focus_lost(box_, [this] { placeholder_box_focus_lost(box_, u8(SEARCH_PLACEHOLDER)); });
  placeholder_box_give_way_to_keyboard(box_, u8(SEARCH_PLACEHOLDER));
  on_enter_key(box_, [this] { start_search(); });
  on_click(search_button_, [this] { start_search(); });
  on_click(more_button_, [this] { load_more_results(); });
  QObject::connect(list_, &QWidget::customContextMenuRequested, root_, [this] { show_menu(); });
  // With a play-API page a double click submits the result to the cloud; without one the
  // program plays it itself, and a double click plays it.
  QObject::connect(list_, &QTreeWidget::itemDoubleClicked, root_, [this] {
    if (builtin_player(hosts().playapi)) play_selected();
    else submit_selected();
  });
  // The advert loads when the page is first shown, and again after a load that failed.
  shell.on_shown(Page::search, [this] {
    if (advert_->current_address().isEmpty()) advert_->navigate(advert_address());
  });
}

std::string SearchPage::selected_link() const {
  return magnet_of_hash(utf8_of(selected_cell(list_, HASH_COLUMN)));
}

void SearchPage::copy_selected_link() {
  QGuiApplication::clipboard()->setText(qs_utf8(selected_link()));
  const NoticePanel& notice = shell_.notice();
  notice.show();
  notice.set_text(u8("已复制"));
  notice.flash();
}

void SearchPage::submit_selected() {
  // Without a selected row there is nothing to submit (the bare magnet prefix would go).
  if (!selected_cell(list_, 0).isEmpty()) with_.submit_offline(selected_link());
}

void SearchPage::play_selected() {
  if (!selected_cell(list_, 0).isEmpty()) with_.play(selected_link(), PlayRoute::play_api);
}

void SearchPage::show_menu() {
  if (selected_cell(list_, 0).isEmpty()) return;
  pop_up(menu_);
}

// The keyword test of both buttons: true (and the hint shown) when there is no keyword.
bool SearchPage::keyword_missing() {
  const QString text = box_->text();
  if (!text.isEmpty() && text != u8(SEARCH_PLACEHOLDER)) return false;
  status_->setText(u8("温馨提示：请输入搜索内容！！"));
  return true;
}

void SearchPage::start_search() {
  if (keyword_missing()) return;
  const std::string keyword = utf8_of(box_->text());
  search_button_->setEnabled(false);
  shell_.notice().show();
  shell_.notice().set_text(u8("正在搜索数据..."));
  site_ = draw_search_site();
  settled_ = std::make_shared<SettledSite>();
  settled_->site = site_;
  list_->clear();
  shown_hashes_ = {};
  page_box_->setText(QStringLiteral("1"));
  requested_page_ = 1;
  // Whatever an earlier search still brings is dropped from here on.
  start_job(searches_.renew(), {keyword, 1, site_, settled_});
}

void SearchPage::load_more_results() {
  const long long in_box = leading_number(page_box_->text());
  if (keyword_missing()) return;
  if (!search_site_row(site_)) return;  // no search yet: nothing to continue
  const std::string keyword = utf8_of(box_->text());
  const long long page = std::max(in_box, requested_page_) + 1;
  requested_page_ = page;
  start_job(searches_.same(), {keyword, page, site_, settled_});
}

void SearchPage::deliver_page(const std::vector<ResultRow>& rows, bool fetched, long long page) {
  // A later page adds only the films the list does not hold yet.
  if (page > 1) {
    fill_result_rows(list_, rows_not_seen(rows, shown_hashes_));
  } else {
    note_hashes(rows, shown_hashes_);
    fill_result_rows(list_, rows);
  }
  if (!rows.empty()) mark_rows();
  // The page box follows the pages actually loaded, so the next load-more asks for the
  // page after this one.
  if (fetched && page > 1 && page > leading_number(page_box_->text()))
    page_box_->setText(QString::number(page));
  // A page that did not come may be asked for again.
  if (!fetched && page <= requested_page_) requested_page_ = page - 1;
}

void SearchPage::favourites_changed() {
  favourites_read_ = false;
  // Read when rows need them: an empty list waits for its first page.
  if (list_->topLevelItemCount() > 0) mark_rows();
}

void SearchPage::offline_tasks_loaded(const std::vector<std::string>& hashes) {
  owned_.offline = owned_hash_keys(hashes);
  mark_rows();
}

// The marks sit beside the name (an icon and a tooltip); the cells' texts stay as they are,
// for copying, favourites and play.
void SearchPage::mark_rows() {
  if (!favourites_read_ && with_.favourite_hashes) {
    owned_.favourites = owned_hash_keys(with_.favourite_hashes());
    favourites_read_ = true;
  }
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    const ResultMarks marks = result_marks(utf8_of(item->text(HASH_COLUMN)), owned_);
    item->setIcon(NAME_COLUMN, mark_icon(marks));
    const QString tip = mark_tooltip(marks);
    item->setToolTip(NAME_COLUMN, tip);
    item->setToolTip(SIZE_COLUMN, tip);
  }
}

// The worker gets its own copy of the job: nothing it reads can be changed under it.
void SearchPage::start_job(LatestJob::Ticket ticket, PageJob job) {
  searches_.start(std::move(ticket), [this, job = std::move(job), notice = shell_.notice()](
                                          const LatestJob::Ticket& t) {
    SearchOutcome out;
    // An answer that did not come whole, an HTTP error or random bytes are no result page;
    // the user is told which it was.
    const char* failed = nullptr;
    if (job.page == 1) {
      // A failing site gives way to the next; the failure is told only when none answered.
      FirstAnswerHooks hooks;
      hooks.stopped = [&t] { return !t.current(); };
      FirstAnswer got = run_first_answer_search(job.drawn, job.keyword, 1, hooks);
      if (got.answered) {
        std::lock_guard<std::mutex> l(job.settled->m);
        job.settled->site = got.job.site;
      }
      t.deliver([this, site = got.job.site, answered = got.answered] {
        if (answered) site_ = site;
      });
      failed = search_failure_text(got.failure);
      out = std::move(got.outcome);
    } else {
      std::string site;
      {
        std::lock_guard<std::mutex> l(job.settled->m);
        site = job.settled->site;
      }
      out = run_search_job(make_search_job(site, job.keyword, job.page));
      failed = search_failure_text(out.failure_kind);
    }
    const bool fetched = failed == nullptr;
    std::vector<ResultRow> rows;
    if (fetched) rows = result_rows(out.scrape);
    const bool more = fetched && out.more;
    t.deliver([this, rows = std::move(rows), fetched, page = job.page] {
      deliver_page(rows, fetched, page);
    });
    // The next page may fetch while this one's notice is flashed.
    t.end_turn();
    if (!t.current()) return;  // a newer search owns the page and the panel now
    t.deliver([this] { search_button_->setEnabled(true); });
    // A site that could not be reached is not an empty result.
    notice.set_text(u8(fetched ? "数据加载完毕！" : failed));
    notice.flash();
    const char* said = fetched ? "数据搜索完毕！如果搜索结果不满意，请重新搜索......" : failed;
    t.deliver([this, more, said] {
      status_->setText(u8(said));
      more_button_->setVisible(more);
    });
  });
}

}  // namespace tavlo
