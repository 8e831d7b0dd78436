// SPDX-License-Identifier: MIT
#include "idna_validity.h"

#include "idna_tables.h"
#include "unicode_platform.h"

namespace url::detail {
namespace {

constexpr char32_t zero_width_non_joiner = 0x200C;
constexpr char32_t zero_width_joiner = 0x200D;

bidi_class bidi_of(char32_t c) { return unicode_properties_of(c).bidi; }

// https://www.rfc-editor.org/rfc/rfc5892#appendix-A.1 and A.2
bool passes_context_j(std::u32string_view label, std::size_t at) {
  if (at > 0 && unicode_properties_of(label[at - 1]).is_virama) return true;
  if (label[at] == zero_width_joiner) return false;

  // (Joining_Type:{L,D})(Joining_Type:T)* U+200C (Joining_Type:T)*(Joining_Type:{R,D})
  std::size_t before = at;
  joining_type type = joining_type::transparent;
  while (before > 0 && type == joining_type::transparent) {
    type = unicode_properties_of(label[--before]).joining;
  }
  if (type != joining_type::left && type != joining_type::dual) return false;
  type = joining_type::transparent;
  for (std::size_t after = at + 1; after < label.size() && type == joining_type::transparent;
       ++after) {
    type = unicode_properties_of(label[after]).joining;
  }
  return type == joining_type::right || type == joining_type::dual;
}

// https://www.rfc-editor.org/rfc/rfc5893#section-2
bool passes_bidi_rule(std::u32string_view label) {
  // 1. The first character is L (an LTR label), or R or AL (an RTL label).
  const bidi_class first = bidi_of(label.front());
  if (first != bidi_class::l && first != bidi_class::r) return false;
  const bool is_rtl = first == bidi_class::r;

  // 3. and 6. The last character that is not NSM.
  std::size_t end = label.size();
  while (end > 0 && bidi_of(label[end - 1]) == bidi_class::nsm) --end;
  const bidi_class last = end > 0 ? bidi_of(label[end - 1]) : bidi_class::nsm;

  bool has_en = false;
  bool has_an = false;
  for (char32_t c : label) {
    const bidi_class bidi = bidi_of(c);
    switch (bidi) {
      case bidi_class::l:
        // 2. No L in an RTL label.
        if (is_rtl) return false;
        break;
      case bidi_class::r:
      case bidi_class::an:
        // 5. No R, AL or AN in an LTR label.
        if (!is_rtl) return false;
        has_an = has_an || bidi == bidi_class::an;
        break;
      case bidi_class::en:
        has_en = true;
        break;
      case bidi_class::nsm:
      case bidi_class::neutral:
        break;
      case bidi_class::other:
        return false;
    }
  }
  if (is_rtl) {
    // 3. Ends in R, AL, EN or AN (then NSMs); 4. not both EN and AN.
    if (last != bidi_class::r && last != bidi_class::en && last != bidi_class::an) return false;
    return !(has_en && has_an);
  }
  // 6. Ends in L or EN (then NSMs).
  return last == bidi_class::l || last == bidi_class::en;
}

}  // namespace

bool has_rtl_character(std::u32string_view label) {
  for (char32_t c : label) {
    const bidi_class bidi = bidi_of(c);
    if (bidi == bidi_class::r || bidi == bidi_class::an) return true;
  }
  return false;
}

// https://www.unicode.org/reports/tr46/#Validity_Criteria
bool is_valid_label(std::u32string_view label, bool was_punycode, bool is_bidi_domain) {
  // NOTE: Empty labels pass; only VerifyDnsLength would reject them.
  if (label.empty()) return true;

  // 1. NFC. Labels that were not Punycode come from a normalized domain already.
  if (was_punycode) {
    if (!is_nfc_below_u0300(label)) {
      const auto normalized = to_nfc(label);
      if (!normalized || *normalized != label) return false;
    }
  }
  // 4. With CheckHyphens false, the label must not begin with "xn--".
  if (label.substr(0, 4) == U"xn--") return false;
  // 6. No combining mark first.
  if (unicode_properties_of(label.front()).is_mark) return false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    // 5. No FULL STOP.
    if (c == U'.') return false;
    // 7. Valid or deviation (nontransitional processing).
    const idna_status status = idna_mapping_of(c).status;
    if (status != idna_status::valid && status != idna_status::deviation) return false;
    // 8. CheckJoiners.
    if ((c == zero_width_non_joiner || c == zero_width_joiner) && !passes_context_j(label, i)) {
      return false;
    }
  }
  // 9. CheckBidi, for labels of a bidi domain name.
  return !is_bidi_domain || passes_bidi_rule(label);
}

}  // namespace url::detail
