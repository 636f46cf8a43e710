// The code-page conversions over whole pages, each against a copy of the same bytes (the
// floor: memory speed) and against the whole-input ICU path they replaced, in the same run;
// and the conversion's share of fetching and scraping a search result page over loopback.
// Prints medians, spreads and ratios at the end of the run.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "web/http_request.h"
#include "ratio_reporter.h"
#include "reference_codecs.h"
#include "search/search_driver.h"
#include "site_pages.h"
#include "web/text.h"
#include "web/text_codecs.h"

namespace {

// 0: a mostly-ASCII page (the five result pages in a row: markup, hashes, Chinese names);
// 1: a Chinese-heavy page (paragraphs of Chinese prose in light markup);
// 2: the mostly-ASCII page with a combining mark after a letter every 500 bytes or so.
enum PageKind { kAscii = 0, kChinese = 1, kMarked = 2 };
// Indexed by PageKind, so its three entries line up with the three pages that utf8_page and
// gbk_page build; main prints these names beside each figure.
const char* const kPageNames[] = {"mostly-ASCII page", "Chinese-heavy page", "page with marks"};

// The page is fixed from run to run because the seed is fixed. Paragraphs are added until the text
// reaches 1 MiB, and then the closing tags go on, so the page ends slightly over 1,048,576 bytes.
std::string chinese_page() {
  static const char* const words[] = {"我们", "中国", "电影", "的",   "是",   "一个", "时间",
                                      "故事", "发展", "人民", "世界", "生活", "高清", "下载",
                                      "，",   "。",   "资源", "字幕", "国语", "第一季"};
  uint32_t seed = 2024;
  // A linear congruential step on a uint32_t, which wraps modulo 2^32. The shift drops the low 8
  // bits, because in such a generator those cycle with short periods.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::string out = "<html><body>\n";
  while (out.size() < 1024 * 1024) {
    out += "<p>";
    // next() % 200 gives 0..199, so each paragraph holds 100 to 299 words.
    const int n = 100 + int(next() % 200);
    // sizeof words / sizeof *words is the 20 entries of the table, so every word can be picked.
    for (int i = 0; i < n; ++i) out += words[next() % (sizeof words / sizeof *words)];
    out += "</p>\n";
  }
  return out + "</body></html>\n";
}

// append clamps the count at the end, so the last slice may be shorter than 500 bytes, and a mark
// still follows it. For example, 1,200 bytes gives slices of 500, 500 and 200 plus three marks,
// 1,209 bytes in all.
std::string marked_page(const std::string& ascii) {
  std::string out;
  for (std::size_t i = 0; i < ascii.size(); i += 500) {
    out.append(ascii, i, 500);
    out += "e\xCC\x81";  // e + combining acute: é once composed
  }
  return out;
}

// The pages of sites 1 to 5 back to back, the same bytes PageServer serves one at a time.
std::string five_result_pages() {
  std::string all;
  for (int site = 1; site <= 5; ++site) all += site_pages::page_of(site);
  return all;
}

// Function-local statics: each page is built on the first call and kept for the whole run. The
// ASCII page is built once and used both as page 0 and as the base of page 2. kind must be 0, 1 or
// 2; nothing checks it.
const std::string& utf8_page(int kind) {
  static const std::string ascii = five_result_pages();
  static const std::string pages[3] = {ascii, chinese_page(), marked_page(ascii)};
  return pages[kind];
}

// Kinds 0 and 1 go through utf8_to_gbk, and the marked page through utf8_bytes_to_gbk_bytes.
// Calling utf8_page here builds the UTF-8 pages first if they are not built yet.
const std::string& gbk_page(int kind) {
  static const std::string pages[3] = {tavlo::utf8_to_gbk(utf8_page(0)),
                                       tavlo::utf8_to_gbk(utf8_page(1)),
                                       tavlo::utf8_bytes_to_gbk_bytes(utf8_page(2))};
  return pages[kind];
}

// Counts input bytes, not output bytes, so the library's throughput figure compares inputs of the
// same size across the fast, ICU and copy runs.
void bytes_processed(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// ---- UTF-8 -> GBK ------------------------------------------------------------------------

void BM_copy_utf8(benchmark::State& state) {
  // range(0) is the page kind, 0..2, from the DenseRange in the registrations below.
  const std::string& in = utf8_page(int(state.range(0)));
  // A new string holding the same bytes: what any conversion returning one costs at least.
  for (auto _ : state) benchmark::DoNotOptimize(std::string(in));
  bytes_processed(state, in.size());
}

// Taking the conversion as a template argument gives each wrapper its own instantiation with a
// direct call, so the fast and ICU paths are timed by the same loop.
template <std::string (*Convert)(std::string_view)>
void BM_convert_utf8(benchmark::State& state) {
  const std::string& in = utf8_page(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Convert(in));
  bytes_processed(state, in.size());
}

// These wrappers give the tavlo and ref_codecs functions the one signature,
// std::string(std::string_view), that BM_convert_utf8 requires.
std::string fast_text(std::string_view s) { return tavlo::utf8_to_gbk(s); }
std::string icu_text(std::string_view s) { return ref_codecs::utf8_to_gbk(s); }
std::string fast_bytes(std::string_view s) { return tavlo::utf8_bytes_to_gbk_bytes(s); }
std::string icu_bytes(std::string_view s) { return ref_codecs::utf8_bytes_to_gbk_bytes(s); }

// These registered names, with their "/k" suffixes, are the keys main passes to print_ratio and
// summary, so a rename must be made in both places.
void BM_utf8_to_gbk(benchmark::State& s) { BM_convert_utf8<fast_text>(s); }
void BM_utf8_to_gbk_icu(benchmark::State& s) { BM_convert_utf8<icu_text>(s); }
void BM_utf8_bytes_to_gbk_bytes(benchmark::State& s) { BM_convert_utf8<fast_bytes>(s); }
void BM_utf8_bytes_to_gbk_bytes_icu(benchmark::State& s) { BM_convert_utf8<icu_bytes>(s); }

// ---- GBK -> UTF-8 / UTF-16 -----------------------------------------------------------------

void BM_copy_gbk(benchmark::State& state) {
  const std::string& in = gbk_page(int(state.range(0)));
  // A new string holding the same bytes: what any conversion returning one costs at least.
  for (auto _ : state) benchmark::DoNotOptimize(std::string(in));
  bytes_processed(state, in.size());
}

void BM_gbk_to_utf8(benchmark::State& state) {
  const std::string& in = gbk_page(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tavlo::gbk_to_utf8(in));
  bytes_processed(state, in.size());
}

void BM_gbk_to_utf8_icu(benchmark::State& state) {
  const std::string& in = gbk_page(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ref_codecs::gbk_to_utf8(in));
  bytes_processed(state, in.size());
}

// Into a buffer the caller owns, as the Qt edge does.
void BM_gbk_to_utf16(benchmark::State& state) {
  const std::string& in = gbk_page(int(state.range(0)));
  // The buffer is made once, outside the timed loop. Unlike the ICU run, which returns a new
  // string each time, this run does no allocation in the loop.
  std::u16string out(in.size(), u'\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavlo::gbk_text_to_utf16(in, out.data()));
    // Makes the writes into out count as observable, so the compiler cannot drop the conversion's
    // stores.
    benchmark::ClobberMemory();
  }
  bytes_processed(state, in.size());
}

void BM_gbk_to_utf16_icu(benchmark::State& state) {
  const std::string& in = gbk_page(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ref_codecs::gbk_to_utf16(in));
  bytes_processed(state, in.size());
}

// DenseRange(0, 2) registers the runs /0, /1 and /2, one for each page kind.
BENCHMARK(BM_copy_utf8)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_utf8_to_gbk)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_utf8_to_gbk_icu)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_utf8_bytes_to_gbk_bytes)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_utf8_bytes_to_gbk_bytes_icu)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_copy_gbk)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gbk_to_utf8)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gbk_to_utf8_icu)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gbk_to_utf16)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gbk_to_utf16_icu)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// ---- the scraper: fetch + scrape against the conversion alone -------------------------------

// The five result pages served over loopback, as the search sites send them.
struct PageServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  PageServer() {
    // One digit in the path picks the page; matches[1] is that digit. Digits 0 to 9 are all
    // routed, but the runs ask only for 1 to 5.
    server.Get(R"(/(\d))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(site_pages::page_of(std::stoi(req.matches[1])), "text/html; charset=utf-8");
    });
    // Lets the system pick a free loopback port. It is kept for building the request URLs.
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it gets its own thread. The constructor then spins until the
    // server is running, so the first timed request does not race the listener.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  // stop must come before join: listen_after_bind returns only once stopped, so joining first
  // would wait forever.
  ~PageServer() {
    server.stop();
    thread.join();
  }
};

// Benchmark functions receive only State, so the fetch run finds the server through this global.
// main sets it before any benchmark runs.
PageServer* page_server = nullptr;

// The search job's own steps: the answer's bytes over HTTP, then normalise and scrape.
void BM_fetch_and_scrape(benchmark::State& state) {
  // Sites 1 to 5, from DenseRange(1, 5).
  const int site = int(state.range(0));
  const std::string url = "http://127.0.0.1:" + std::to_string(page_server->port) + "/" +
                          std::to_string(site);
  for (auto _ : state) {
    const tavlo::Bytes answer = tavlo::http_request_bytes(url);
    // Every site is scraped with the host kSite2Host and the site number as text.
    const tavlo::SearchOutcome out =
        tavlo::scrape_search_answer(std::to_string(site), site_pages::kSite2Host, answer);
    // A page that yields fewer or more names than kRows marks the run as errored and leaves the
    // loop, so a broken scrape gives no timing.
    if (out.scrape.names.size() != std::size_t(site_pages::kRows)) {
      state.SkipWithError("the page did not give every result");
      return;
    }
  }
}

// The conversion step of the same job alone (what normalise_search_page converts).
void BM_convert_answer(benchmark::State& state) {
  // No network here: only the text_of and utf8_to_gbk steps on the same page, so its median can be
  // set against the fetch run's median.
  const std::string& page = site_pages::page_of(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tavlo::utf8_to_gbk(tavlo::text_of(page)));
}

void BM_convert_answer_icu(benchmark::State& state) {
  const std::string& page = site_pages::page_of(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ref_codecs::utf8_to_gbk(tavlo::text_of(page)));
}

// Real time, because the fetch waits on the server thread and the socket, which CPU time on this
// thread would miss. The conversion runs use the same clock so the share compares like with like.
BENCHMARK(BM_fetch_and_scrape)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_convert_answer)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_convert_answer_icu)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The fast conversions must give what ICU gives on these pages, or the figures mean nothing.
  for (int k = 0; k < 3; ++k) {
    const std::string& u = utf8_page(k);
    const std::string& g = gbk_page(k);
    // high counts bytes at 0x80 and above. For example, 250 such bytes in a 1,000-byte page print
    // as 25%.
    std::size_t high = 0;
    for (char c : u) high += (unsigned char)c >= 0x80;
    // The UTF-8 to GBK text, the byte-wise and the GBK to UTF-8 results must match ICU byte for
    // byte, or the program exits with 1 before timing anything.
    if (tavlo::utf8_to_gbk(u) != ref_codecs::utf8_to_gbk(u) ||
        tavlo::utf8_bytes_to_gbk_bytes(u) != ref_codecs::utf8_bytes_to_gbk_bytes(u) ||
        tavlo::gbk_to_utf8(g) != ref_codecs::gbk_to_utf8(g)) {
      std::fprintf(stderr, "page %d: the fast and the ICU conversions differ\n", k);
      return 1;
    }
    std::printf("page %d (%s): %zu bytes of UTF-8, %.0f%% of them outside ASCII; %zu bytes of GBK\n",
                k, kPageNames[k], u.size(), 100.0 * double(high) / double(u.size()), g.size());
  }
  // HTTP is set up and the server is listening before any benchmark can fetch.
  tavlo::http_global_init();
  PageServer server;
  page_server = &server;

  // Initialize removes the flags it knows from argc/argv; any that remain are reported and end the
  // run with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The reporter keeps the results, so the summaries below can look them up by run name.
  bench::RatioReporter r;
  benchmark::RunSpecifiedBenchmarks(&r);

  std::printf("\nCPU time per page, median of the repetitions (lowest..highest):\n");
  for (int k = 0; k < 3; ++k) {
    // "/k" is the suffix DenseRange gave each run, which turns a base name into the key of one
    // page's result.
    const std::string a = "/" + std::to_string(k);
    const std::string what = kPageNames[k];
    // Each line sets the first run's time against the second's, for the page named in the label.
    r.print_ratio("BM_utf8_to_gbk" + a, "BM_copy_utf8" + a, (what + ", utf8_to_gbk vs copy").c_str());
    r.print_ratio("BM_utf8_to_gbk" + a, "BM_utf8_to_gbk_icu" + a, (what + ", utf8_to_gbk vs ICU").c_str());
    r.print_ratio("BM_utf8_bytes_to_gbk_bytes" + a, "BM_copy_utf8" + a,
                  (what + ", utf8_bytes_to_gbk_bytes vs copy").c_str());
    r.print_ratio("BM_utf8_bytes_to_gbk_bytes" + a, "BM_utf8_bytes_to_gbk_bytes_icu" + a,
                  (what + ", utf8_bytes_to_gbk_bytes vs ICU").c_str());
    r.print_ratio("BM_gbk_to_utf8" + a, "BM_copy_gbk" + a, (what + ", gbk_to_utf8 vs copy").c_str());
    r.print_ratio("BM_gbk_to_utf8" + a, "BM_gbk_to_utf8_icu" + a, (what + ", gbk_to_utf8 vs ICU").c_str());
    r.print_ratio("BM_gbk_to_utf16" + a, "BM_copy_gbk" + a, (what + ", GBK to UTF-16 vs copy").c_str());
    r.print_ratio("BM_gbk_to_utf16" + a, "BM_gbk_to_utf16_icu" + a, (what + ", GBK to UTF-16 vs ICU").c_str());
  }
  std::printf("\nThroughput (MB/s of input, from the medians):\n");
  for (int k = 0; k < 3; ++k) {
    const std::string a = "/" + std::to_string(k);
    for (const char* name : {"BM_copy_utf8", "BM_utf8_to_gbk", "BM_utf8_to_gbk_icu",
                             "BM_utf8_bytes_to_gbk_bytes", "BM_utf8_bytes_to_gbk_bytes_icu"}) {
      const auto s = r.summary(name + a);
      // Runs filtered out on the command line have no runs and are skipped. Bytes divided by a
      // median in microseconds is MB/s: 1,048,576 bytes in 500 us prints 2097 MB/s.
      if (s.runs) std::printf("  %s, %s: %.0f MB/s\n", kPageNames[k], name, double(utf8_page(k).size()) / s.median);
    }
    for (const char* name : {"BM_copy_gbk", "BM_gbk_to_utf8", "BM_gbk_to_utf8_icu", "BM_gbk_to_utf16",
                             "BM_gbk_to_utf16_icu"}) {
      const auto s = r.summary(name + a);
      if (s.runs) std::printf("  %s, %s: %.0f MB/s\n", kPageNames[k], name, double(gbk_page(k).size()) / s.median);
    }
  }
  std::printf("\nThe conversion's share of fetch + scrape (real time, medians):\n");
  for (int site = 1; site <= 5; ++site) {
    const std::string a = "/" + std::to_string(site);
    const auto whole = r.summary("BM_fetch_and_scrape" + a), conv = r.summary("BM_convert_answer" + a),
               icu = r.summary("BM_convert_answer_icu" + a);
    // Without both medians there is no share to print for that site.
    if (!whole.runs || !conv.runs) continue;
    std::printf("  site %d: fetch + scrape %.0f us (%.0f..%.0f), conversion %.0f us (%.0f..%.0f): %.1f%%",
                site, whole.median, whole.low, whole.high, conv.median, conv.low, conv.high,
                100.0 * conv.median / whole.median);
    // The ICU share puts the ICU time in place of the fast conversion inside the whole. With whole
    // 1000 us, conversion 50 us and ICU 200 us, it prints 200 / 1150 = 17.4%.
    if (icu.runs)
      std::printf("; with the ICU path %.0f us: %.1f%%", icu.median,
                  100.0 * icu.median / (whole.median - conv.median + icu.median));
    std::printf("\n");
  }
  // Frees the library's state before the server's destructor stops its thread.
  benchmark::Shutdown();
  return 0;
}
