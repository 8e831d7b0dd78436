// SPDX-License-Identifier: MIT
// How long one parse takes: over every input of urltestdata.json (failures included), and for
// two URLs the program sees often. One iteration is one parse, so time/iteration is ns/parse.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "url/url.h"
#include "urltestdata_inputs.h"

namespace {

using kasbelo::bench::url_input;
using kasbelo::bench::urltestdata_inputs;

void bm_parse_urltestdata(benchmark::State& state) {
  const auto& inputs = urltestdata_inputs();
  if (inputs.empty()) {
    state.SkipWithError("conformance data missing: urltestdata.json");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const url_input& item = inputs[next];
    benchmark::DoNotOptimize(url::parse(item.input, item.base ? &*item.base : nullptr));
    if (++next == inputs.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_parse_urltestdata);

void bm_parse_one(benchmark::State& state, const char* input) {
  for (auto _ : state) benchmark::DoNotOptimize(url::parse(input));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(bm_parse_one, store_start_url, "https://kasbelo.dz/?source=desktop");
BENCHMARK_CAPTURE(bm_parse_one, idn_host,
                  "https://b\xC3\xBC"
                  "cher.example/a/b?c#d");

}  // namespace

BENCHMARK_MAIN();
