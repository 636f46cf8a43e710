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

#include "main_window.h"
#include "search_page.h"
#include "site_pages.h"
#include "text.h"
#include "text_codecs.h"
#include "ui.h"
#include "ui_call.h"

namespace {

using namespace tavlo;

using site_pages::kRows;
using site_pages::kSite2Host;
using site_pages::page_of;

std::vector<ResultRow> scrape(int site) {
  const SearchOutcome out = scrape_search_answer(std::to_string(site), kSite2Host, page_of(site));
  return result_rows(out.scrape);
}

QTreeWidget* result_list() { return ui().超级列表框1; }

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
  MainWindowWidget* window = create_main_window();
  window->show();
  ui().A高级选择夹->setCurrentIndex(1);  // the search page, so the list is on screen
  QCoreApplication::processEvents();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  std::_Exit(0);
}
