// SPDX-License-Identifier: MIT
#include "common/browser_keys.h"

namespace platform::detail {

namespace {

// X keysyms (X11/keysymdef.h); Latin-1 ones are their characters.
constexpr keysym key_f5 = 0xffc2, key_f11 = 0xffc8, key_kp_add = 0xffab, key_kp_subtract = 0xffad,
                 key_kp_0 = 0xffb0;
// Keysyms from here up are keys that type no character (function keys, the keypad, modifiers).
constexpr keysym first_non_character = 0xfd00;

bool is_latin(keysym k) { return k >= 0x20 && k <= 0x7e; }

keysym lower(keysym k) { return k >= 'A' && k <= 'Z' ? k - 'A' + 'a' : k; }

}  // namespace

keysym shortcut_symbol(keysym pressed, std::span<const key_symbol> symbols) {
  pressed = lower(pressed);
  if (is_latin(pressed) || pressed >= first_non_character) return pressed;
  // The unshifted symbol of the first group that has a Latin one: Shift is a modifier of the
  // shortcut, not a part of its letter.
  const key_symbol* first = nullptr;
  for (const key_symbol& s : symbols) {
    if (s.level != 0 || !is_latin(lower(s.sym))) continue;
    if (!first || s.group < first->group) first = &s;
  }
  return first ? lower(first->sym) : pressed;
}

browser_key browser_key_of(keysym k, key_modifiers m, bool zoom_keys) {
  if (m.alt || m.super) return browser_key::none;
  const bool plain = !m.control && !m.shift;
  const bool ctrl = m.control && !m.shift;
  const bool ctrl_shift = m.control && m.shift;
  if ((plain && k == key_f5) || (ctrl && k == 'r')) return browser_key::reload;
  if ((ctrl_shift && (k == 'r' || k == key_f5)) || (ctrl && k == key_f5)) {
    return browser_key::reload_past_cache;
  }
  if (zoom_keys && m.control) {
    if (k == '+' || k == '=' || k == key_kp_add) return browser_key::zoom_in;
    if (k == '-' || k == '_' || k == key_kp_subtract) return browser_key::zoom_out;
    if (ctrl && (k == '0' || k == key_kp_0)) return browser_key::zoom_reset;
  }
  if (ctrl && k == 'f') return browser_key::find;
  if (plain && k == key_f11) return browser_key::full_screen;
  if (ctrl && k == 'p') return browser_key::print;
  return browser_key::none;
}

}  // namespace platform::detail
