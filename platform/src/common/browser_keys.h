// SPDX-License-Identifier: MIT
// Which browser key a key press is, on any keyboard layout. Keys are X keysyms (GDK's keyvals are
// the same numbers).
#pragma once

#include <cstdint>
#include <span>

namespace platform::detail {

using keysym = std::uint32_t;

// One of the symbols a physical key gives: in layout group `group`, at shift level `level`.
struct key_symbol {
  keysym sym = 0;
  int group = 0;
  int level = 0;
};

// The symbol shortcuts are matched on, lower-cased. Tills switch between Arabic and French all
// day; Ctrl+R must reload on both, as browsers do: a press whose symbol is not Latin (Arabic_qaf)
// is matched as the same physical key in the first layout group where that key is Latin (r).
// `symbols` are every symbol of the pressed key (the keymap's entries for its keycode); keys that
// are not characters (F5, the keypad) and Latin ones are taken as they are.
keysym shortcut_symbol(keysym pressed, std::span<const key_symbol> symbols);

enum class browser_key {
  none,
  reload,             // F5, Ctrl+R
  reload_past_cache,  // Ctrl+Shift+R, Ctrl+F5, Ctrl+Shift+F5
  zoom_in,            // Ctrl+plus, Ctrl+equal (only with the zoom keys)
  zoom_out,           // Ctrl+minus
  zoom_reset,         // Ctrl+0
  find,               // Ctrl+F
  full_screen,        // F11
  print,              // Ctrl+P
};

// The modifiers that take part in browser keys (Meta and Hyper never do).
struct key_modifiers {
  bool shift = false, control = false, alt = false, super = false;
};

// The browser key of `symbol` (from shortcut_symbol) with `modifiers` held.
browser_key browser_key_of(keysym symbol, key_modifiers modifiers, bool zoom_keys);

}  // namespace platform::detail
