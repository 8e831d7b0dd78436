// SPDX-License-Identifier: MIT
// What one request at the local origin costs for each embedded file, next to copying the same
// bytes that are already decompressed: the difference is the price of storing them compressed.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/assets.h"

namespace {

// Registers, for each embedded file that lookup returns, a serve run through serve_asset and a
// copy run over the bytes of that lookup, then one run that times find on a single key. The
// table's keys are known only at run time, so main registers the runs in a loop, which must finish
// before RunSpecifiedBenchmarks. Both runs of a pair report throughput and file_bytes, so they
// compare directly.
constexpr std::string_view k_origin = "kasbelo://localhost";

void serve(benchmark::State& state, const std::string& url) {
  const auto& table = platform::embedded_assets();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto response = platform::serve_asset(table, url, k_origin, k_origin);
    bytes = response.body.size();
    benchmark::DoNotOptimize(response.body.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void copy(benchmark::State& state, std::vector<unsigned char> source) {
  for (auto _ : state) {
    // Allocated and zero-filled inside the loop, so the copy figure includes both as well as the
    // memcpy.
    std::vector<unsigned char> body(source.size());
    std::memcpy(body.data(), source.data(), source.size());
    benchmark::DoNotOptimize(body.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.counters["file_bytes"] = static_cast<double>(source.size());
}

void lookup_miss(benchmark::State& state) {
  const auto& table = platform::embedded_assets();
  for (auto _ : state) benchmark::DoNotOptimize(table.find("/no/such/file.js"));
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& entry : platform::embedded_assets().entries()) {
    const std::string key(entry.key);
    auto bytes = platform::embedded_assets().lookup(key);
    if (!bytes) continue;
    benchmark::RegisterBenchmark(("serve" + key).c_str(), serve, std::string(k_origin) + key);
    benchmark::RegisterBenchmark(("copy" + key).c_str(), copy, std::move(*bytes));
  }
  benchmark::RegisterBenchmark("find_miss", lookup_miss);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
