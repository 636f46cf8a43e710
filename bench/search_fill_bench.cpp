// A 1,000-result page of each site layout: scraped (answer bytes -> rows) and filled into
// the real result list of the main window. The fill includes the event processing that
// lays the new rows out, so the figure is the time until the rows can be seen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStackedWidget>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/list_rows.h"
#include "app/main_window.h"
#include "ratio_reporter.h"
#include "search/page/search_page.h"
#include "site_pages.h"
#include "web/text.h"
#include "web/text_codecs.h"
#include "shell/shell.h"
#include "platform/qt/ui_call.h"

namespace {

using namespace tavlo;

using site_pages::kRows;
using site_pages::kSite2Host;
using site_pages::page_of;

std::vector<ResultRow> scrape(int site) {
  const SearchOutcome out = scrape_search_answer(std::to_string(site), kSite2Host, page_of(site));
  return result_rows(out.scrape);
}

QTreeWidget* the_list = nullptr;
QTreeWidget* result_list() { return the_list; }

void fill(const std::vector<ResultRow>& rows) {
  fill_result_rows(result_list(), rows);
  QCoreApplication::processEvents();
}

void BM_Scrape(benchmark::State& state) {
  const int site = static_cast<int>(state.range(0));
  if (scrape(site).size() != kRows) {
    state.SkipWithError("the page does not give 1000 rows");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(scrape(site));
  state.SetLabel("bytes/page=" + std::to_string(page_of(site).size()));
}

void BM_Fill(benchmark::State& state) {
  const int site = static_cast<int>(state.range(0));
  const std::vector<ResultRow> rows = scrape(site);
  for (auto _ : state) {
    state.PauseTiming();
    result_list()->clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    fill(rows);
  }
  if (result_list()->topLevelItemCount() != kRows) state.SkipWithError("rows missing");
}

void BM_ScrapeAndFill(benchmark::State& state) {
  const int site = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    result_list()->clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    fill(scrape(site));
  }
  if (result_list()->topLevelItemCount() != kRows) state.SkipWithError("rows missing");
}

// The result list against a bare list with the same rows (the floor: a plain tree widget of
// the same size, columns and row height on the same page, given its cells as ready Qt text), both timed from the
// clearing of the previous fill to the new rows laid out. range(0) pages of 1,000 rows;
// range(1) 1: the list holds the previous fill (warm), 0: it starts empty (first fill).
std::vector<ResultRow> pages_of_rows(int pages) {
  const std::vector<ResultRow> one = scrape(1);
  std::vector<ResultRow> rows;
  for (int i = 0; i < pages; ++i) rows.insert(rows.end(), one.begin(), one.end());
  return rows;
}

QTreeWidget* bare_list() {
  static QTreeWidget* bare = [] {
    QTreeWidget* l = result_list();
    auto* b = new QTreeWidget(l->parentWidget());
    b->setGeometry(l->geometry());
    b->setColumnCount(l->columnCount());
    b->setHeaderHidden(l->isHeaderHidden());
    for (int c = 0; c < l->columnCount(); ++c) {
      b->setColumnWidth(c, l->columnWidth(c));
      b->setColumnHidden(c, l->isColumnHidden(c));
    }
    set_list_row_height(b);  // the same row height, uniform
    b->hide();
    return b;
  }();
  return bare;
}

void show_only(QTreeWidget* list) {
  result_list()->setVisible(list == result_list());
  bare_list()->setVisible(list == bare_list());
  list->raise();
  QCoreApplication::processEvents();
}

template <typename Fill>
void clear_and_fill(benchmark::State& state, QTreeWidget* list, std::size_t rows, Fill fill_rows) {
  show_only(list);
  const bool warm = state.range(1) == 1;
  list->clear();
  if (warm) fill_rows();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      list->clear();
      QCoreApplication::processEvents();
      state.ResumeTiming();
    }
    list->clear();
    fill_rows();
    QCoreApplication::processEvents();
  }
  if (std::size_t(list->topLevelItemCount()) != rows) state.SkipWithError("rows missing");
}

void BM_ResultList(benchmark::State& state) {
  const std::vector<ResultRow> rows = pages_of_rows(int(state.range(0)));
  clear_and_fill(state, result_list(), rows.size(), [&] { fill_result_rows(result_list(), rows); });
}

void BM_BareList(benchmark::State& state) {
  const std::vector<ResultRow> rows = pages_of_rows(int(state.range(0)));
  std::vector<QStringList> cells;
  for (const ResultRow& r : rows)
    cells.push_back({QString::fromStdString(r.id), QString::fromStdString(gbk_to_utf8(r.name)),
                     QString::fromStdString(gbk_to_utf8(r.size)),
                     QString::fromStdString(gbk_to_utf8(r.hash))});
  QTreeWidget* bare = bare_list();
  clear_and_fill(state, bare, rows.size(), [&] {
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(cells.size()));
    for (const QStringList& c : cells) items.append(new QTreeWidgetItem(c));
    bare->insertTopLevelItems(0, items);
  });
}

BENCHMARK(BM_ResultList)->ArgsProduct({{1, 20}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareList)->ArgsProduct({{1, 20}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scrape)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrapeAndFill)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ui_call_init();
  MainWindow window(WindowFiles{});
  window.show();
  the_list = window.widget()->findChild<QTreeWidget*>(QString::fromUtf8("超级列表框1"));
  window.shell().show_page(Page::search);  // the list on screen
  QCoreApplication::processEvents();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter r;
  benchmark::RunSpecifiedBenchmarks(&r);
  std::printf("\nReal time per fill, clearing included, median of the repetitions (lowest..highest):\n");
  for (const char* args : {"1/0", "1/1", "20/0", "20/1"}) {
    const std::string a = std::string("/") + args;
    const std::string what = std::string(args[0] == '1' && args[1] == '/' ? "1,000" : "20,000") +
                             " rows, " + (a.back() == '1' ? "warm" : "first fill") +
                             ", result list vs bare list";
    r.print_ratio("BM_ResultList" + a, "BM_BareList" + a, what.c_str());
  }
  benchmark::Shutdown();
  std::fflush(nullptr);
  std::_Exit(0);
}
