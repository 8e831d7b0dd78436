// SPDX-License-Identifier: MIT
// Lookups in the generated tables.
#include "idna_tables.h"

#include <algorithm>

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

}  // namespace

const idna_mapping_range& idna_mapping_of(char32_t code_point) {
  return run_of(idna_mapping_ranges, idna_mapping_range_count, code_point);
}

unicode_properties unicode_properties_of(char32_t code_point) {
  return run_of(unicode_property_ranges, unicode_property_range_count, code_point).properties;
}

}  // namespace url::detail
