// SPDX-License-Identifier: MIT
// The Unicode data of the IDNA step. The tables themselves are in idna_tables_data.cpp, generated
// by url/gen/generate_idna_tables.mjs from the UTS #46 data of the npm package tr46.
#pragma once

#include <cstddef>
#include <cstdint>

namespace url::detail {

// https://www.unicode.org/reports/tr46/#IDNA_Mapping_Table
enum class idna_status : std::uint8_t { valid, mapped, disallowed, deviation, ignored };

// A run of code points with one status; mapped code points map to
// idna_mapping_text[mapping_offset, mapping_offset + mapping_length).
struct idna_mapping_range {
  char32_t first;
  char32_t last;
  std::uint32_t mapping_offset;
  std::uint8_t mapping_length;
  idna_status status;
};

// Bidi_Class, grouped the way the rules of RFC 5893 section 2 read it.
enum class bidi_class : std::uint8_t {
  l,        // L
  r,        // R and AL
  an,       // AN
  en,       // EN
  nsm,      // NSM
  neutral,  // ES, CS, ET, ON and BN
  other,    // every other class (B, S, WS, LRE, ...)
};

// Joining_Type as the ContextJ rule of U+200C reads it.
enum class joining_type : std::uint8_t { none, left, dual, right, transparent };

struct unicode_properties {
  bidi_class bidi;
  joining_type joining;
  bool is_mark;    // General_Category=Mark
  bool is_virama;  // Canonical_Combining_Class=Virama
};

// A run of code points that share their properties.
struct unicode_property_range {
  char32_t first;
  char32_t last;
  unicode_properties properties;
};

// Both tables cover U+0000..U+10FFFF in order, without gaps.
extern const idna_mapping_range idna_mapping_ranges[];
extern const std::size_t idna_mapping_range_count;
extern const char32_t idna_mapping_text[];
extern const unicode_property_range unicode_property_ranges[];
extern const std::size_t unicode_property_range_count;

// The mapping table entry of a code point.
const idna_mapping_range& idna_mapping_of(char32_t code_point);

// The properties of a code point.
unicode_properties unicode_properties_of(char32_t code_point);

}  // namespace url::detail
