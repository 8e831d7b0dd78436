// SPDX-License-Identifier: MIT
// Browser keys on the layouts of a till: US, Arabic beside a Latin layout, French AZERTY.
#include "common/browser_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::detail {
namespace {

// X keysyms of the keys below.
constexpr keysym arabic_qaf = 0x5d2, arabic_hah = 0x5cd, arabic_ha = 0x5e7, arabic_fatha = 0x5ee,
                 arabic_ba = 0x5c8, agrave = 0xe0, f5 = 0xffc2, f11 = 0xffc8;

// The physical keys of a pc105 keyboard, as the keymap lists them: (symbol, group, level).
// "ara,us": Arabic in the first group, US in the second; "us,ara" the other way round.
const std::vector<key_symbol> r_key_ara_us{
    {arabic_qaf, 0, 0}, {arabic_fatha, 0, 1}, {'r', 1, 0}, {'R', 1, 1}};
// The mirror image of the key above. With Latin in group 0 and Arabic in group 1, the search
// cannot rely on a fixed group number.
const std::vector<key_symbol> r_key_us_ara{
    {'r', 0, 0}, {'R', 0, 1}, {arabic_qaf, 1, 0}, {arabic_fatha, 1, 1}};
const std::vector<key_symbol> f_key_ara_us{{arabic_ba, 0, 0}, {'f', 1, 0}, {'F', 1, 1}};
const std::vector<key_symbol> p_key_ara_us{{arabic_hah, 0, 0}, {'p', 1, 0}, {'P', 1, 1}};
// On AZERTY the key of the US "0" types "à" unshifted and "0" shifted.
const std::vector<key_symbol> zero_key_fr{{agrave, 0, 0}, {'0', 0, 1}};
// Arabic alone: no group has a Latin letter on the key.
const std::vector<key_symbol> key_ara_only{{arabic_ha, 0, 0}, {0x5ef, 0, 1}};
// Both groups carry the same symbol and neither a letter, so there is nothing to translate to.
const std::vector<key_symbol> f5_key{{f5, 0, 0}, {f5, 1, 0}};

// Pressing qaf on the "ara,us" key finds no Latin letter in group 0, goes on to group 1 and takes
// its unshifted 'r'. A pressed Latin letter is not looked up: 'a' stays 'a' even with the list of
// the R key, and 'R' only becomes 'r'.
TEST(browser_keys, a_shortcut_is_the_physical_key_on_the_first_latin_group) {
  struct row {
    const char* what;
    keysym pressed;
    // A pointer, so that a row can say with null that the keymap has nothing for the key.
    const std::vector<key_symbol>* symbols;
    keysym want;
  } rows[] = {
      {"Arabic active, US beside it", arabic_qaf, &r_key_ara_us, 'r'},
      {"shifted Arabic: the unshifted Latin letter", arabic_fatha, &r_key_ara_us, 'r'},
      {"Arabic in the second group, active", arabic_qaf, &r_key_us_ara, 'r'},
      {"Latin letters are taken as pressed", 'R', &r_key_us_ara, 'r'},
      {"AZERTY's own letters are taken as pressed, wherever they sit", 'a', &r_key_ara_us, 'a'},
      {"a key that types no character", f5, &f5_key, f5},
      {"Latin-1 that is no Latin letter and no Latin group: as pressed", agrave, &zero_key_fr,
       agrave},
      {"Arabic alone keeps its symbol", arabic_ha, &key_ara_only, arabic_ha},
      {"no entries for the key", arabic_qaf, nullptr, arabic_qaf},
  };
  for (const auto& r : rows) {
    // Null becomes an empty span, for which the pressed symbol has to come back unchanged.
    const std::span<const key_symbol> symbols =
        r.symbols ? std::span<const key_symbol>(*r.symbols) : std::span<const key_symbol>();
    EXPECT_EQ(shortcut_symbol(r.pressed, symbols), r.want) << r.what;
  }
}

// Runs both steps as one: shortcut_symbol settles which key was meant, then browser_key_of
// combines it with the modifiers. Shift is lost in the first step, where fatha also gives 'r', so
// only the held modifiers tell Ctrl+Shift+R from Ctrl+R.
TEST(browser_keys, each_browser_key_on_each_layout) {
  // Designated initialisers must follow the order of the members, and those not named keep their
  // defaults.
  constexpr key_modifiers none{}, ctrl{.control = true}, ctrl_shift{.shift = true, .control = true},
      ctrl_alt{.control = true, .alt = true}, shift{.shift = true};
  struct row {
    const char* what;
    keysym pressed;
    const std::vector<key_symbol>* symbols;
    key_modifiers held;
    // Whether the zoom shortcuts are on. The two Ctrl+0 rows differ in this alone: zoom_reset with
    // it, none without.
    bool zoom_keys;
    browser_key want;
  } rows[] = {
      {"Ctrl+R, US", 'r', &r_key_us_ara, ctrl, false, browser_key::reload},
      {"Ctrl+R, Arabic", arabic_qaf, &r_key_ara_us, ctrl, false, browser_key::reload},
      {"Ctrl+Shift+R, Arabic", arabic_fatha, &r_key_ara_us, ctrl_shift, false,
       browser_key::reload_past_cache},
      {"Ctrl+F, Arabic", arabic_ba, &f_key_ara_us, ctrl, false, browser_key::find},
      {"Ctrl+P, Arabic", arabic_hah, &p_key_ara_us, ctrl, false, browser_key::print},
      {"Ctrl+P, AZERTY", 'p', &p_key_ara_us, ctrl, false, browser_key::print},
      {"typing qaf is no key of ours", arabic_qaf, &r_key_ara_us, none, false, browser_key::none},
      {"Shift+qaf neither", arabic_fatha, &r_key_ara_us, shift, false, browser_key::none},
      {"Ctrl+Alt+R is not Ctrl+R", arabic_qaf, &r_key_ara_us, ctrl_alt, false, browser_key::none},
      {"F5", f5, &f5_key, none, false, browser_key::reload},
      {"Ctrl+F5", f5, &f5_key, ctrl, false, browser_key::reload_past_cache},
      {"F11", f11, nullptr, none, false, browser_key::full_screen},
      {"Ctrl+0 with the zoom keys", '0', nullptr, ctrl, true, browser_key::zoom_reset},
      {"Ctrl+0 without them", '0', nullptr, ctrl, false, browser_key::none},
      {"Ctrl+plus (Shift held) zooms in", '+', nullptr, ctrl_shift, true, browser_key::zoom_in},
      {"Ctrl+minus zooms out", '-', nullptr, ctrl, true, browser_key::zoom_out},
  };
  for (const auto& r : rows) {
    const std::span<const key_symbol> symbols =
        r.symbols ? std::span<const key_symbol>(*r.symbols) : std::span<const key_symbol>();
    // The held modifiers are passed exactly, so an additional Alt turns Ctrl+R into none, while
    // the Shift needed to type '+' does not prevent zoom_in.
    EXPECT_EQ(browser_key_of(shortcut_symbol(r.pressed, symbols), r.held, r.zoom_keys), r.want)
        << r.what;
  }
}

}  // namespace
}  // namespace platform::detail
