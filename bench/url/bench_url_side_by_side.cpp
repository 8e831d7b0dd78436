// SPDX-License-Identifier: MIT
// Our URL parser beside ada, in one process, over the same inputs: every input of
// urltestdata.json (failures included) and a fixed set of URLs of the kinds the program sees.
// One iteration parses a whole set; the table printed at the end gives CPU ns per parse
// (min / median / max over the repetitions) for each parser, and the ratios of the medians and of
// the minimums (the least disturbed figures on a busy machine).
//
//   bench_url_side_by_side --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ada.h"
#include "typical_urls.h"
#include "url/url.h"
#include "urltestdata_inputs.h"

namespace {

// One input with its base as each parser holds it (both parsed up front, outside the timing).
struct input_for_both {
  std::string input;
  const url::url* our_base = nullptr;
  const ada::url_aggregator* ada_base = nullptr;
};

struct input_set {
  std::string name;
  std::vector<input_for_both> inputs;
  // The parsed bases the inputs point into; deques keep their addresses.
  std::deque<url::url> our_bases;
  std::deque<ada::url_aggregator> ada_bases;
  // Inputs on which the two parsers disagree (success or href); shown, not fatal.
  std::size_t disagreements = 0;

  void add(std::string input, const std::string* base) {
    input_for_both item{std::move(input)};
    if (base) {
      auto ours = url::parse(*base);
      auto theirs = ada::parse<ada::url_aggregator>(*base);
      // A base that either parser refuses would make the two do different work.
      if (!ours || !theirs) return;
      item.our_base = &our_bases.emplace_back(std::move(*ours));
      item.ada_base = &ada_bases.emplace_back(std::move(*theirs));
    }
    const auto ours = url::parse(item.input, item.our_base);
    const auto theirs = ada::parse<ada::url_aggregator>(item.input, item.ada_base);
    if (ours.has_value() != theirs.has_value() || (ours && ours->href() != theirs->get_href())) {
      ++disagreements;
    }
    inputs.push_back(std::move(item));
  }
};

std::unique_ptr<input_set> make_urltestdata_set() {
  auto set = std::make_unique<input_set>();
  set->name = "urltestdata";
  for (const auto& item : kasbelo::bench::urltestdata_inputs()) {
    set->add(item.input, item.base_text ? &*item.base_text : nullptr);
  }
  return set;
}

std::unique_ptr<input_set> make_typical_set() {
  auto set = std::make_unique<input_set>();
  set->name = "typical";
  for (const auto& item : kasbelo::bench::typical_urls()) {
    const std::string base(item.base.value_or(""));
    set->add(std::string(item.input), item.base ? &base : nullptr);
  }
  return set;
}

void bm_ours(benchmark::State& state, const input_set* set) {
  for (auto _ : state) {
    for (const input_for_both& item : set->inputs) {
      auto parsed = url::parse(item.input, item.our_base);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set->inputs.size()));
  state.counters["parses"] = static_cast<double>(set->inputs.size());
}

void bm_ada(benchmark::State& state, const input_set* set) {
  for (auto _ : state) {
    for (const input_for_both& item : set->inputs) {
      auto parsed = ada::parse<ada::url_aggregator>(item.input, item.ada_base);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set->inputs.size()));
  state.counters["parses"] = static_cast<double>(set->inputs.size());
}

// The console output, plus a table of ns per parse and ratios once every run is in.
class side_by_side_reporter : public benchmark::ConsoleReporter {
 public:
  explicit side_by_side_reporter(std::vector<std::string> set_names)
      : ConsoleReporter(OO_Tabular), m_set_names(std::move(set_names)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto parses = run.counters.find("parses");
      if (parses == run.counters.end() || parses->second.value <= 0) continue;
      // CPU time: on a shared machine it leaves out the time the process waits for a core.
      const double ns = run.GetAdjustedCPUTime() *
                        benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      m_samples[run.run_name.function_name].push_back(ns / parses->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCPU ns per parse, min / median / max over the repetitions\n");
    std::printf("%-12s %-24s %-24s %s\n", "set", "ours", "ada", "ours/ada: medians, mins");
    for (const std::string& set : m_set_names) {
      const auto ours = summary(m_samples[set + "/ours"]);
      const auto theirs = summary(m_samples[set + "/ada"]);
      if (!ours || !theirs) continue;
      std::printf("%-12s %-24s %-24s %.2f, %.2f\n", set.c_str(), ours->text.c_str(),
                  theirs->text.c_str(), ours->median / theirs->median, ours->min / theirs->min);
    }
  }

 private:
  struct stats {
    double min;
    double median;
    std::string text;
  };

  static std::optional<stats> summary(std::vector<double> samples) {
    if (samples.empty()) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f", samples.front(), median, samples.back());
    return stats{samples.front(), median, text};
  }

  std::vector<std::string> m_set_names;
  std::map<std::string, std::vector<double>> m_samples;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<std::unique_ptr<input_set>> sets;
  sets.push_back(make_urltestdata_set());
  sets.push_back(make_typical_set());
  std::vector<std::string> names;
  for (const auto& set : sets) {
    if (set->inputs.empty()) {
      std::fprintf(stderr, "no inputs for %s (conformance data missing?)\n", set->name.c_str());
      continue;
    }
    std::printf("%s: %zu inputs, %zu on which the parsers disagree\n", set->name.c_str(),
                set->inputs.size(), set->disagreements);
    benchmark::RegisterBenchmark((set->name + "/ours").c_str(), bm_ours, set.get());
    benchmark::RegisterBenchmark((set->name + "/ada").c_str(), bm_ada, set.get());
    names.push_back(set->name);
  }

  side_by_side_reporter reporter(names);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
