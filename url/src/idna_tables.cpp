// SPDX-License-Identifier: MIT
// Lookups in the generated tables.
#include "idna_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace url::detail {
namespace {

// The run holding code_point, in a table of runs that covers every code point in order.
template <typename Range>
const Range& run_of(const Range* ranges, std::size_t count, char32_t code_point) {
  const Range* end = ranges + count;
  const Range* after = std::upper_bound(
      ranges, end, code_point, [](char32_t c, const Range& range) { return c < range.first; });
  // Code points beyond U+10FFFF never reach here; the last run ends at U+10FFFF.
  return after == ranges ? *ranges : *(after - 1);
}

// The run of each code point below U+0800 (ASCII, Latin, Greek, Cyrillic, Hebrew, Arabic, ...),
// looked up directly instead of searched for.
constexpr char32_t direct_limit = 0x800;

template <typename Range>
struct direct_runs {
  // Runs start at U+0000 and hold a code point or more each, so the run of c is at most c.
  std::array<std::uint16_t, direct_limit> index{};

  direct_runs(const Range* ranges, std::size_t count) {
    std::size_t run = 0;
    for (char32_t c = 0; c < direct_limit; ++c) {
      while (run + 1 < count && ranges[run].last < c) ++run;
      index[c] = static_cast<std::uint16_t>(run);
    }
  }
};

}  // namespace

const idna_mapping_range& idna_mapping_of(char32_t code_point) {
  static const direct_runs<idna_mapping_range> direct(idna_mapping_ranges,
                                                      idna_mapping_range_count);
  if (code_point < direct_limit) return idna_mapping_ranges[direct.index[code_point]];
  return run_of(idna_mapping_ranges, idna_mapping_range_count, code_point);
}

unicode_properties unicode_properties_of(char32_t code_point) {
  static const direct_runs<unicode_property_range> direct(unicode_property_ranges,
                                                          unicode_property_range_count);
  if (code_point < direct_limit)
    return unicode_property_ranges[direct.index[code_point]].properties;
  return run_of(unicode_property_ranges, unicode_property_range_count, code_point).properties;
}

}  // namespace url::detail
