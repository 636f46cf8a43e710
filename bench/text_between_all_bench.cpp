// text_between_all over result pages of GBK text and ASCII markup, against a plain memmem
// loop cutting the same pieces out of the same bytes (the floor for this job); and the
// search rule alone against libc's searches. Prints medians, spreads and ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ratio_reporter.h"
#include "web/text.h"
#include "web/text_codecs.h"

namespace {

const char* const START = "<td class='name'>";
const char* const END = "</td>";

// Deterministic result pages of table rows around the name cells.
// kMixed: about 2 MB; names mix short GBK Chinese words, English words and numbers.
// kLongNames: 256 KB; every name is a run of 40 Chinese characters with no ASCII byte,
// so the end marker follows 80 high bytes (long Chinese titles are common on real pages).
enum PageKind { kMixed = 0, kLongNames = 1 };

std::string build_page(PageKind kind) {
  const std::vector<std::string> chinese = {
      tavlo::gbk("中文名字"), tavlo::gbk("电影"),   tavlo::gbk("高清"),
      tavlo::gbk("国语中字"), tavlo::gbk("第一季"), tavlo::gbk("蓝光原盘"),
      tavlo::gbk("纪录片"),   tavlo::gbk("动画"),   tavlo::gbk("字幕组")};
  const std::vector<std::string> english = {"English", "BluRay", "1080p", "x264",
                                            "HDTV",    "Season", "Complete"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const size_t size = kind == kMixed ? 2 * 1024 * 1024 : 256 * 1024;
  std::string out = "<html><head><title>" + tavlo::gbk("搜索结果") +
                    "</title></head><body><table>\n";
  while (out.size() < size) {
    out += "<tr><td class='name'>";
    if (kind == kMixed) {
      out += chinese[next() % chinese.size()];
      out += ' ';
      out += english[next() % english.size()];
      out += ' ';
      out += std::to_string(next() % 100000);
      out += chinese[next() % chinese.size()];
    } else {
      std::string name;
      while (name.size() < 80) name += chinese[next() % chinese.size()];
      out += name.substr(0, 80);
    }
    out += "</td><td class='size'>";
    out += std::to_string(next() % 1000) + "." + std::to_string(next() % 10) + " GB";
    out += "</td><td class='hash'>";
    for (int i = 0; i < 40; ++i) out += "0123456789ABCDEF"[next() % 16];
    out += "</td><td>" + tavlo::gbk("下载") + "</td></tr>\n";
  }
  out += "</table></body></html>";
  return out;
}

const std::string& page(PageKind kind) {
  static const std::string pages[2] = {build_page(kMixed), build_page(kLongNames)};
  return pages[kind];
}

// The same cut with memmem: next start marker, the end marker after it, the piece between.
void memmem_pieces(std::string_view text, std::string_view start, std::string_view end,
                   tavlo::TextList& pieces) {
  pieces.clear();
  const char* p = text.data();
  const char* const stop = text.data() + text.size();
  while (p < stop) {
    const void* s = memmem(p, stop - p, start.data(), start.size());
    if (!s) break;
    const char* piece = static_cast<const char*>(s) + start.size();
    const void* e = memmem(piece, stop - piece, end.data(), end.size());
    if (!e) break;
    pieces.emplace_back(piece, static_cast<const char*>(e));
    p = static_cast<const char*>(e) + end.size();
  }
}

void BM_text_between_all(benchmark::State& state) {
  const std::string& text = page(static_cast<PageKind>(state.range(0)));
  tavlo::TextList pieces;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavlo::text_between_all(text, START, END, pieces, true));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
  state.counters["pieces"] = static_cast<double>(pieces.size());
}

void BM_memmem_loop(benchmark::State& state) {
  const std::string& text = page(static_cast<PageKind>(state.range(0)));
  tavlo::TextList pieces;
  for (auto _ : state) {
    memmem_pieces(text, START, END, pieces);
    benchmark::DoNotOptimize(pieces.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
  state.counters["pieces"] = static_cast<double>(pieces.size());
}

// Argument: the page kind (0 mixed 2 MB, 1 long Chinese names 256 KB).
BENCHMARK(BM_text_between_all)->Arg(kMixed)->Arg(kLongNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memmem_loop)->Arg(kMixed)->Arg(kLongNames)->Unit(benchmark::kMicrosecond);

// The search rule alone: every occurrence of a marker, found one after another.
// Case-sensitive against a memmem loop; without regard to case (a marker that begins with
// a letter, common in the text in one case only) against a strcasestr loop.
const char* const kFindMarker = "</td>";
const char* const kFindMarkerCi = "CLASS='SIZE'>";

void BM_text_find_all(benchmark::State& state) {
  const std::string& text = page(static_cast<PageKind>(state.range(0)));
  const bool ci = state.range(1) != 0;
  const std::string needle = ci ? kFindMarkerCi : kFindMarker;
  int found = 0;
  for (auto _ : state) {
    found = 0;
    tavlo::TextCursor cur;
    for (int p = tavlo::text_find(text, needle, 1, ci, cur); p > 0;
         p = tavlo::text_find(text, needle, p + int(needle.size()), ci, cur))
      ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
  state.counters["found"] = found;
}

void BM_libc_find_all(benchmark::State& state) {
  const std::string& text = page(static_cast<PageKind>(state.range(0)));
  const bool ci = state.range(1) != 0;
  const std::string needle = ci ? kFindMarkerCi : kFindMarker;
  int found = 0;
  for (auto _ : state) {
    found = 0;
    const char* p = text.c_str();
    const char* const stop = p + text.size();
    while (p < stop) {
      const char* hit =
          ci ? strcasestr(p, needle.c_str())
             : static_cast<const char*>(memmem(p, stop - p, needle.data(), needle.size()));
      if (!hit) break;
      ++found;
      p = hit + needle.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
  state.counters["found"] = found;
}

BENCHMARK(BM_text_find_all)
    ->ArgsProduct({{kMixed, kLongNames}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libc_find_all)
    ->ArgsProduct({{kMixed, kLongNames}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Both ways must cut the same pieces, or the comparison means nothing.
  for (PageKind kind : {kMixed, kLongNames}) {
    tavlo::TextList ours, floor;
    tavlo::text_between_all(page(kind), START, END, ours, true);
    memmem_pieces(page(kind), START, END, floor);
    if (ours != floor || ours.empty()) {
      std::fprintf(stderr, "page %d: pieces differ: text_between_all %zu, memmem %zu\n",
                   kind, ours.size(), floor.size());
      return 1;
    }
    std::printf("page %d: %zu bytes, %zu pieces\n", kind, page(kind).size(), ours.size());
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter r;
  benchmark::RunSpecifiedBenchmarks(&r);
  std::printf("\nCPU time per page, median of the repetitions (lowest..highest):\n");
  const char* const names[] = {"mixed 2 MB page", "long Chinese names 256 KB page"};
  for (int k : {0, 1}) {
    const std::string a = "/" + std::to_string(k), what = names[k];
    r.print_ratio("BM_text_between_all" + a, "BM_memmem_loop" + a,
                  (what + ", text_between_all vs memmem loop").c_str());
    r.print_ratio("BM_text_find_all" + a + "/0", "BM_libc_find_all" + a + "/0",
                  (what + ", text_find vs memmem").c_str());
    r.print_ratio("BM_text_find_all" + a + "/1", "BM_libc_find_all" + a + "/1",
                  (what + ", text_find without case vs strcasestr").c_str());
  }
  benchmark::Shutdown();
  return 0;
}
