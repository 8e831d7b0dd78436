// SPDX-License-Identifier: MIT
// How long one parse takes: over every input of urltestdata.json (failures included), and for
// two URLs the program sees often. One iteration is one parse, so time/iteration is ns/parse.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

struct parse_input {
  std::string input;
  std::optional<url::url> base;
};

// The inputs of urltestdata.json with their bases parsed up front; empty when the file is
// missing.
const std::vector<parse_input>& urltestdata_inputs() {
  static const std::vector<parse_input> inputs = [] {
    std::vector<parse_input> out;
    std::ifstream file(std::filesystem::path(KASBELO_CONFORMANCE_DIR) / "url" / "urltestdata.json");
    if (!file) return out;
    for (const auto& entry : nlohmann::json::parse(file)) {
      if (!entry.is_object()) continue;
      parse_input item{entry["input"].get<std::string>(), std::nullopt};
      if (!entry["base"].is_null()) item.base = url::parse(entry["base"].get<std::string>());
      out.push_back(std::move(item));
    }
    return out;
  }();
  return inputs;
}

void bm_parse_urltestdata(benchmark::State& state) {
  const auto& inputs = urltestdata_inputs();
  if (inputs.empty()) {
    state.SkipWithError("conformance data missing: urltestdata.json");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const parse_input& item = inputs[next];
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
