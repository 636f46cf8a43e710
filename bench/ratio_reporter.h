// A console reporter that also keeps every repetition's time per benchmark, so that a
// program can print, at the end of its run, each measure against its baseline from the
// same run: the medians, their spread (lowest and highest repetition) and the ratio.
// Times are CPU time per iteration (steadier than wall time on a shared machine) unless
// the benchmark uses real time.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Run with --benchmark_repetitions=N (and not the aggregates-only flags, which would hide
  // the repetitions from this reporter): the console then shows the aggregates only.
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool repeated = run.repetitions > 1;
      if (!repeated || run.run_type == Run::RT_Aggregate) shown.push_back(run);
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred)
        continue;
      const std::string name = key(run);
      const bool real = run.run_name.time_type.find("real_time") != std::string::npos;
      times_[name].push_back(real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime());
      units_[name] = benchmark::GetTimeUnitString(run.time_unit);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  struct Summary {
    double median = 0, low = 0, high = 0;
    std::size_t runs = 0;
  };

  // A benchmark's function name and arguments, e.g. "BM_fast/1".
  static std::string key(const Run& run) {
    return run.run_name.args.empty() ? run.run_name.function_name
                                     : run.run_name.function_name + "/" + run.run_name.args;
  }

  Summary summary(const std::string& name) const {
    Summary s;
    const auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return s;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    s.runs = v.size();
    s.low = v.front();
    s.high = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
  }

  // "what: measure M (L..H) unit, baseline M (L..H) unit, ratio R"; nothing when either
  // did not run (filtered out).
  void print_ratio(const std::string& measure, const std::string& baseline,
                   const char* what) const {
    const Summary a = summary(measure), b = summary(baseline);
    if (!a.runs || !b.runs || b.median <= 0) return;
    const std::string unit = units_.at(measure);
    std::printf("%s: %s median %.4g (%.4g..%.4g) %s, %s median %.4g (%.4g..%.4g) %s, ratio %.2f"
                " [%zu runs]\n",
                what, measure.c_str(), a.median, a.low, a.high, unit.c_str(), baseline.c_str(),
                b.median, b.low, b.high, units_.at(baseline).c_str(), a.median / b.median,
                std::min(a.runs, b.runs));
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::string> units_;
};

}  // namespace bench
