// SPDX-License-Identifier: MIT
// What a pop-up's title bar says for the title its page chose.
#include "common/popup_title.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace platform::detail {
namespace {

// The number of characters (code points) of UTF-8 text.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
  return n;
}

TEST(popup_title, the_pages_title_short_and_never_the_programs_name) {
  const std::string latin_80(80, 'x');
  std::string long_arabic;
  for (int i = 0; i < 100; ++i) long_arabic += "ت";
  struct row {
    const char* what;
    std::string page_title;
    std::string want;
  } rows[] = {
      {"the page's title", "إيصال رقم 12", "إيصال رقم 12"},
      {"spaces and line breaks folded", "  Receipt\n\t 12\r\n ", "Receipt 12"},
      {"Unicode line separators too", "a\u2028b\u0085c", "a b c"},
      {"no title: the host", "", "kasbelo.dz"},
      {"only spaces: the host", " \n ", "kasbelo.dz"},
      {"the program's bare name is not the page's", "Kasbelo", "kasbelo.dz"},
      {"whatever its case and spaces", " KASBELO\n", "kasbelo.dz"},
      {"80 characters are kept", latin_80, latin_80},
      {"the program's name with more is the page's, cut",
       "Kasbelo — تسجيل الدخول" + std::string(std::size_t{10} * 1024 * 1024, 'A'),
       "Kasbelo — تسجيل الدخول" + std::string(58, 'A')},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(popup_title(r.page_title, "kasbelo.dz", "Kasbelo"), r.want) << r.what;
  }
  // Cut by characters, never inside one.
  const std::string cut = popup_title(long_arabic, "kasbelo.dz", "Kasbelo");
  EXPECT_EQ(characters(cut), max_popup_title);
  EXPECT_EQ(cut, long_arabic.substr(0, 2 * max_popup_title));
  // A space that would be the 80th character ends the title instead.
  EXPECT_EQ(popup_title(std::string(79, 'a') + " b", "h", "Kasbelo"), std::string(79, 'a'));
}

}  // namespace
}  // namespace platform::detail
