// SPDX-License-Identifier: MIT
// What a page's suggested file name becomes before anything is written to disk.
#include "download_names.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Checks how a suggested download name is cleaned, shortened and numbered. Tables of this type
// feed the cleaning and numbering tests, while the length test builds its long names itself. The
// input is a std::string rather than a C string so that it can hold a NUL byte.
struct naming_case {
  const char* what;
  std::string suggested;
  std::string expected;
};

TEST(download_names, suggested_names_become_plain_safe_file_names) {
  // Some literals are split because a hex escape takes every hex digit after it: "\xff" directly
  // followed by "b" would be read as one escape. The NUL case passes its length, 7, since a plain
  // C string would end after the "x".
  const naming_case cases[] = {
      {"plain", "report.csv", "report.csv"},
      {"arabic kept", "\xd9\x81\xd8\xa7\xd8\xaa\xd9\x88\xd8\xb1\xd8\xa9.pdf",
       "\xd9\x81\xd8\xa7\xd8\xaa\xd9\x88\xd8\xb1\xd8\xa9.pdf"},
      {"hidden file", ".profile", "profile"},
      {"several dots and spaces", " ..bashrc", "bashrc"},
      {"path climbing out", "../../evil.sh", "evil.sh"},
      {"absolute path", "/etc/passwd", "passwd"},
      {"windows path", "C:\\Users\\x\\boot.ini", "boot.ini"},
      {"trailing separator", "folder/", "download"},
      {"only dots", "...", "download"},
      {"empty", "", "download"},
      {"controls dropped", std::string("a\x01\nb\x7f\tc.txt"), "abc.txt"},
      {"NUL dropped", std::string("x\0y.txt", 7), "xy.txt"},
      {"C1 control dropped", "a\xc2\x85z.txt", "az.txt"},
      {"right-to-left override", "invoice\xe2\x80\xaetxt.exe", "invoicetxt.exe"},
      {"isolates and marks",
       "\xe2\x81\xa6"
       "a\xe2\x80\x8f"
       "b\xe2\x81\xa9.txt",
       "ab.txt"},
      {"reserved characters", "a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
      {"trailing dots and spaces", "notes.txt. . ", "notes.txt"},
      {"ill-formed UTF-8",
       "a\xff"
       "b.txt",
       "a\xef\xbf\xbd"
       "b.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.what;
  }
}

TEST(download_names, long_names_are_capped_and_keep_their_extension) {
  const std::string long_stem(400, 'r');
  const std::string name = safe_download_name(long_stem + ".xlsx");
  EXPECT_EQ(name.size(), max_download_name_bytes);
  // The "r" before the dot shows that the stem was shortened while the extension stayed whole.
  EXPECT_TRUE(name.ends_with("r.xlsx")) << name;

  // Cut on a code point boundary: 100 two-byte letters do not end in half a letter.
  std::string arabic;
  for (int i = 0; i < 100; ++i) arabic += "\xd8\xa8";
  const std::string cut = safe_download_name(arabic + ".csv");
  // At most, not exactly, the limit: dropping a whole two-byte letter can leave the name a byte
  // short.
  EXPECT_LE(cut.size(), max_download_name_bytes);
  EXPECT_TRUE(cut.ends_with("\xd8\xa8.csv")) << cut;

  // Something that only looks like an extension is cut with the rest.
  const std::string odd = safe_download_name(long_stem + ".tar gz");
  // The space keeps ".tar gz" from counting as an extension, so the cut falls at the limit with
  // nothing put back after it.
  EXPECT_EQ(odd.size(), max_download_name_bytes);
  EXPECT_TRUE(odd.starts_with("rrr"));
}

TEST(download_names, numbered_names_go_before_the_extension) {
  const naming_case cases[] = {
      {"first try", "report.csv", "report.csv"},
      {"with extension", "report.csv", "report (1).csv"},
      {"without extension", "profile", "profile (2)"},
      {"double extension", "backup.tar.gz", "backup.tar (3).gz"},
      {"dot in a word", "v1.2 notes", "v1.2 notes (4)"},
  };
  // The number given to each case is its position in the table, so the order of the rows matters:
  // row 0 must leave the name unchanged, and row 3 turns "backup.tar.gz" into "backup.tar (3).gz".
  unsigned n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_download_name(c.suggested, n), c.expected) << c.what;
    ++n;
  }
  EXPECT_EQ(numbered_download_name("a.pdf", 12), "a (12).pdf");
}

}  // namespace
}  // namespace platform
