// merge_cookies over an account string that grew run after run (a service that set a new
// cookie every time) and over a usual one, against splitting the same strings at their
// separators (the least any merge must do). The merge is linear: its ratio to the split must
// not grow with the number of cookies.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ratio_reporter.h"
#include "web/http_request.h"
#include "web/text.h"

namespace {

std::string account_string(int cookies) {
  std::string s = "BDUSS=" + std::string(192, 'b') + "; STOKEN=" + std::string(64, 's');
  for (int i = 0; i < cookies; ++i) s += "; c" + std::to_string(i) + "=" + std::to_string(i * 7919);
  return s;
}

const std::string& kept(int cookies) {
  static const std::string small = account_string(10), grown = account_string(60000);
  return cookies == 10 ? small : grown;
}

void BM_merge(benchmark::State& state) {
  const std::string& k = kept(int(state.range(0)));
  for (auto _ : state) {
    std::string a = k, fresh = "PANPSC=P; BDUSS=new";
    benchmark::DoNotOptimize(tavlo::merge_cookies(a, fresh));
  }
}

void BM_split(benchmark::State& state) {
  const std::string& k = kept(int(state.range(0)));
  for (auto _ : state) {
    std::string a = k, fresh = "PANPSC=P; BDUSS=new";
    benchmark::DoNotOptimize(tavlo::split_text(a, ";"));
    benchmark::DoNotOptimize(tavlo::split_text(fresh, ";"));
  }
}

BENCHMARK(BM_merge)->Arg(10)->Arg(60000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_split)->Arg(10)->Arg(60000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter r;
  benchmark::RunSpecifiedBenchmarks(&r);
  std::printf("\nCPU time per merge, median of the repetitions (lowest..highest):\n");
  r.print_ratio("BM_merge/10", "BM_split/10", "a usual account string (12 cookies)");
  r.print_ratio("BM_merge/60000", "BM_split/60000", "a string grown to 60,002 cookies");
  benchmark::Shutdown();
  return 0;
}
