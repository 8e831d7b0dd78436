// SPDX-License-Identifier: MIT
// Whether a print request shows the dialog, prints straight to the store's chosen printer, or is
// refused. A till prints a receipt for every sale: the store's own pages may print without a
// dialog once the merchant chose a printer for them, and no page can make the till print or ask
// without end.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace platform::detail {

enum class print_source {
  merchant,  // Ctrl+P or the page menu's "print": the merchant asked for the dialog
  page,      // the page's (or one of its frames') own print()
};

struct print_request {
  print_source source = print_source::page;
  // The document that asked (the page or the frame) is of the store's origin, in `main` or one
  // of its pop-ups.
  bool of_store = false;
  // A printer is chosen for the store's receipts (print_choices).
  bool chosen = false;
};

// The most of a frame's document (its markup) that is handed over to print the frame alone
// without a dialog; a receipt, its logo inlined, is a small part of it. A larger one is refused and
// prints through the dialog.
inline constexpr std::size_t max_handed_document_bytes = std::size_t{4} << 20;

enum class print_verdict {
  dialog,             // the print dialog shows
  direct,             // printed on the chosen printer, no dialog
  refuse,             // nothing happens (a page asking again and again)
  refuse_with_notice  // nothing is printed, and the merchant is told once
};

// Prints already made, across every window: a store loop cannot empty a paper roll.
class direct_print_pace {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds interval{1000};
  // Whether a direct print may go now; one that may not is refused, and only the first refused
  // one since the last print is told.
  print_verdict on_direct_print(clock::time_point now);

 private:
  std::optional<clock::time_point> m_last_print;
  bool m_refusal_told = false;
};

// What one web view's pages may print; a view's page load gives its allowance back.
class print_gate {
 public:
  using clock = std::chrono::steady_clock;
  // How long after a press a page's print() still counts as the merchant's.
  static constexpr std::chrono::milliseconds gesture_window{1500};

  explicit print_gate(direct_print_pace& pace) : m_pace(&pace) {}

  // A page load starts in the view: its page may open one dialog again.
  void on_load_started() { m_page_dialogs = 0; }
  void on_user_input(clock::time_point now) { m_last_input = now; }
  bool is_after_press(clock::time_point now) const;

  // Decides `request` at `now`. The merchant's dialog is always shown; the store's page prints
  // directly once a printer is chosen (paced); any other page's own print() shows the dialog,
  // at most once per load, and once more for each press of the merchant's just before.
  print_verdict on_print(const print_request& request, clock::time_point now);

  // Whether to offer printing directly from now on, after a print through the dialog that ended
  // (`succeeded`): only for the store's page, when no printer is chosen yet, and once a run
  // after the merchant said no.
  bool should_offer(bool succeeded, bool of_store, bool chosen) const;
  void on_offer_declined() { m_offer_declined = true; }

 private:
  direct_print_pace* m_pace;
  std::optional<clock::time_point> m_last_input;
  std::size_t m_page_dialogs = 0;  // dialogs the page opened on its own since its load
  bool m_offer_declined = false;
};

}  // namespace platform::detail
