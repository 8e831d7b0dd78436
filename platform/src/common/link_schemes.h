// SPDX-License-Identifier: MIT
// Which schemes other than the web's a click may hand to the system, in one list that both
// backends' link routing reads. Pure: no platform header.
#pragma once

#include <array>
#include <string_view>

namespace platform::detail {

// The programs a merchant's store sends people to: mail, phone, text messages, messaging and map
// apps. A click on one of these goes to the system at once.
inline constexpr std::array<std::string_view, 11> store_schemes = {
    "mailto",        // mail
    "tel",           // phone
    "sms",           // text messages
    "whatsapp",      // WhatsApp
    "tg",            // Telegram
    "viber",         // Viber
    "fb-messenger",  // Messenger
    "geo",           // the system's map app
    "maps",          // Apple Maps links some stores write
    "waze",          // Waze
    "bingmaps",      // Windows' own map app
};

// Schemes never handed over, whoever asks: local files, script, the Windows shell's and
// search's own schemes and every "ms-" scheme (they start programs with what the link says:
// ms-officecmd, ms-msdt, search-ms), and the program's own schemes, which mean nothing outside
// it.
inline constexpr std::array<std::string_view, 9> never_handed_over_schemes = {
    "file", "javascript", "vbscript", "shell", "search-ms", "search", "kasbelo", "ipc", "asset",
};

// How a click on a link of `scheme` (lower case, as the URL parser gives it) may leave the
// program: not at all, after the user's yes to a question, or at once.
enum class scheme_hand_off { never, after_question, at_once };

constexpr scheme_hand_off hand_off_of_scheme(std::string_view scheme) {
  if (scheme.starts_with("ms-")) return scheme_hand_off::never;
  for (std::string_view never : never_handed_over_schemes) {
    if (scheme == never) return scheme_hand_off::never;
  }
  if (scheme == "http" || scheme == "https") return scheme_hand_off::at_once;
  for (std::string_view store : store_schemes) {
    if (scheme == store) return scheme_hand_off::at_once;
  }
  return scheme_hand_off::after_question;
}

}  // namespace platform::detail
