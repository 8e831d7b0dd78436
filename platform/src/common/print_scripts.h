// SPDX-License-Identifier: MIT
// Script text both backends put in a page's documents to print a receipt the way it asks: what
// paper its CSS @page names, and a copy of a frame's document that prints alone.
#pragma once

#include <string_view>

namespace platform::detail {

// Two functions, to be placed inside a script's own function scope:
//   asked_page_mm()          [width, height] in millimetres that the document's @page size asks
//                            for (named sizes, lengths, "landscape"), or null when it asks none;
//   document_copy(with_base) the document's doctype and markup as they stand, its scripts left
//                            out (they ran in the frame already) and, when `with_base`, a <base>
//                            of the document's address so that the copy's relative addresses
//                            still resolve where it is loaded.
inline constexpr std::string_view page_reading_functions = R"(
  const named = {a3: [297, 420], a4: [210, 297], a5: [148, 210], b4: [250, 353], b5: [176, 250],
                 letter: [215.9, 279.4], legal: [215.9, 355.6], ledger: [279.4, 431.8]};
  const toMm = length => {
    const probe = document.createElement('div');
    probe.style.cssText = 'position:absolute;visibility:hidden;width:' + length;
    document.documentElement.append(probe);
    const px = probe.getBoundingClientRect().width;
    probe.remove();
    return px * 25.4 / 96;
  };
  const asked_page_mm = () => {
    let value = '';
    const visit = rules => {
      for (const rule of rules) {
        if (rule instanceof CSSPageRule && !rule.selectorText && rule.style.size) {
          value = rule.style.size;
        } else if (rule instanceof CSSMediaRule && /print|all/.test(rule.conditionText)) {
          visit(rule.cssRules);
        }
      }
    };
    for (const sheet of document.styleSheets) {
      try { visit(sheet.cssRules); } catch (e) {}
    }
    const words = value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    const landscape = words.includes('landscape');
    const rest = words.filter(w => w !== 'landscape' && w !== 'portrait' && w !== 'auto');
    let mm = null;
    if (rest.length === 1 && named[rest[0]]) mm = [...named[rest[0]]];
    else if (rest.length === 1) mm = [toMm(rest[0]), toMm(rest[0])];
    else if (rest.length === 2) mm = [toMm(rest[0]), toMm(rest[1])];
    if (!mm || !(mm[0] > 0) || !(mm[1] > 0)) return null;
    if (landscape && mm[0] < mm[1]) mm.reverse();
    return mm;
  };
  const document_copy = with_base => {
    const root = document.documentElement;
    if (!root) return null;
    const copy = root.cloneNode(true);
    for (const gone of copy.querySelectorAll(with_base ? 'script, noscript, base' : 'script, noscript')) {
      gone.remove();
    }
    if (with_base) {
      let head = copy.querySelector('head');
      if (!head) head = copy.insertBefore(document.createElement('head'), copy.firstChild);
      const base = document.createElement('base');
      base.href = document.baseURI;
      head.prepend(base);
    }
    const type = document.doctype ? new XMLSerializer().serializeToString(document.doctype) : '';
    return type + copy.outerHTML;
  };
)";

}  // namespace platform::detail
