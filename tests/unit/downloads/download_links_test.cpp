// SPDX-License-Identifier: MIT
#include "common/download_links.h"

#include <gtest/gtest.h>

namespace {

using platform::detail::is_own_download_link;

// Checks that a link counts as the page's own only when scheme, host and port all match the
// page's. The table holds one page fixed and varies the link; a last check varies the page.
TEST(download_links, only_the_pages_own_web_origin_is_downloaded_directly) {
  // The path and query differ from those of the links, so a match can only come from the origin.
  constexpr std::string_view page = "https://kasbelo.dz/sales?day=3";
  const struct {
    const char* link;
    bool own;
  } rows[] = {
      {"https://kasbelo.dz/report?n=1", true},
      {"https://KASBELO.dz:443/report.csv", true},  // the same origin, written otherwise
      {"http://kasbelo.dz/report.csv", false},      // another scheme
      {"https://kasbelo.dz:8443/report.csv", false},
      {"https://cdn.kasbelo.dz/report.csv", false},
      {"https://kasbelo.dz.evil.test/report.csv", false},
      {"file:///etc/passwd", false},
      {"blob:https://kasbelo.dz/5f1c", false},  // the page's own memory: WebKit's to fetch
      {"data:text/csv,a,b", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_own_download_link(row.link, page), row.own) << row.link;
  // about:blank has no web origin, so even an ordinary https link is not its own.
  EXPECT_FALSE(is_own_download_link("https://kasbelo.dz/report.csv", "about:blank"));
}

}  // namespace
