// SPDX-License-Identifier: MIT
// What the navigation hook pays per link before it can answer: parse the target, then decide
// with is_external. One iteration is one URL, so time/iteration is ns per decision. Over the
// inputs of urltestdata.json (the ones that fail to parse cost their parse only, as in the hook),
// and for the links a store page holds; the last group times is_external alone on parsed URLs.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "link_routing.h"
#include "url/url.h"
#include "urltestdata_inputs.h"

namespace {

using kasbelo::bench::url_input;
using kasbelo::bench::urltestdata_inputs;

void bm_route_urltestdata(benchmark::State& state) {
  const auto& inputs = urltestdata_inputs();
  if (inputs.empty()) {
    state.SkipWithError("conformance data missing: urltestdata.json");
    return;
  }
  std::size_t next = 0;
  std::size_t external = 0;
  for (auto _ : state) {
    const url_input& item = inputs[next];
    if (auto target = url::parse(item.input, item.base ? &*item.base : nullptr)) {
      external += kasbelo::is_external(*target) ? 1 : 0;
    }
    if (++next == inputs.size()) next = 0;
  }
  benchmark::DoNotOptimize(external);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_route_urltestdata);

void bm_route_one(benchmark::State& state, const char* input) {
  for (auto _ : state) {
    auto target = url::parse(input);
    benchmark::DoNotOptimize(target && kasbelo::is_external(*target));
  }
  state.SetItemsProcessed(state.iterations());
}
// The store's own pages stay inside; the rest leave for the browser or an app.
BENCHMARK_CAPTURE(bm_route_one, store_page, "https://kasbelo.dz/products/42?ref=home#reviews");
BENCHMARK_CAPTURE(bm_route_one, store_start, "https://kasbelo.dz/?source=desktop");
BENCHMARK_CAPTURE(bm_route_one, local_page, "kasbelo://localhost/index.html");
BENCHMARK_CAPTURE(bm_route_one, whatsapp_short, "https://wa.me/213555123456?text=Salam");
BENCHMARK_CAPTURE(bm_route_one, whatsapp_api,
                  "https://api.whatsapp.com/send?phone=213555123456&text=%D8%B3%D9%84%D8%A7%D9%85");
BENCHMARK_CAPTURE(bm_route_one, google_maps,
                  "https://www.google.dz/maps/place/Alger/@36.75,3.05,12z");
BENCHMARK_CAPTURE(bm_route_one, maps_short, "https://maps.app.goo.gl/AbCdEf123");
BENCHMARK_CAPTURE(bm_route_one, telephone, "tel:+213555123456");
BENCHMARK_CAPTURE(bm_route_one, idn_host,
                  "https://b\xC3\xBC"
                  "cher.example/a/b?c#d");

void bm_is_external_only(benchmark::State& state, const char* input) {
  const auto target = url::parse(input);
  if (!target) {
    state.SkipWithError("the input does not parse");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kasbelo::is_external(*target));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(bm_is_external_only, store_page, "https://kasbelo.dz/products/42?ref=home");
BENCHMARK_CAPTURE(bm_is_external_only, google_maps, "https://www.google.dz/maps/place/Alger");

}  // namespace

BENCHMARK_MAIN();
