// SPDX-License-Identifier: MIT
// "Is this ours?" for both backends' local origins, and who may load from them.
#include "common/local_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::detail::is_foreign_request;
using platform::detail::is_local_url;
using platform::detail::request_initiator;

TEST(is_local_url, parses_scheme_host_and_port) {
  const struct {
    const char* url;
    const char* origin;
    bool is_local;
  } rows[] = {
      {"http://kasbelo.localhost/", "http://kasbelo.localhost", true},
      {"http://kasbelo.localhost", "http://kasbelo.localhost", true},
      {"http://kasbelo.localhost/sales/42?x=1#top", "http://kasbelo.localhost", true},
      {"HTTP://KASBELO.LOCALHOST/index.html", "http://kasbelo.localhost", true},
      {"http://kasbelo.localhost:80/", "http://kasbelo.localhost", true},  // the default port
      // A prefix of the text is no origin.
      {"http://kasbelo.localhost.example.com/", "http://kasbelo.localhost", false},
      {"http://kasbelo.localhostx/", "http://kasbelo.localhost", false},
      {"http://kasbelo.localhost:8080/", "http://kasbelo.localhost", false},
      {"http://kasbelo.localhost./", "http://kasbelo.localhost", false},  // another origin
      {"https://kasbelo.localhost/", "http://kasbelo.localhost", false},
      {"http://kasbelo.localhost@evil.test/", "http://kasbelo.localhost", false},
      {"http://user:pw@kasbelo.localhost/", "http://kasbelo.localhost", false},
      {"http://evil.test/?http://kasbelo.localhost/", "http://kasbelo.localhost", false},
      {"http://ipc.localhost/app/version", "http://kasbelo.localhost", false},
      {"http://ipc.localhost/app/version", "http://ipc.localhost", true},
      {"not a url", "http://kasbelo.localhost", false},
      {"", "http://kasbelo.localhost", false},
      // The Linux build's own scheme, whose origin the URL standard calls opaque.
      {"kasbelo://localhost/index.html", "kasbelo://localhost", true},
      {"KASBELO://localhost/", "kasbelo://localhost", true},
      {"kasbelo://localhost.example.com/", "kasbelo://localhost", false},
      {"kasbelo://other/", "kasbelo://localhost", false},
      {"kasbelo:localhost/index.html", "kasbelo://localhost", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(is_local_url(row.url, row.origin), row.is_local) << row.url << " of " << row.origin;
  }
}

// Who may load the local origin's files: its own pages and the program; never a page of another
// origin, even one that sends neither Origin nor Referer.
TEST(is_foreign_request, tells_a_remote_page_from_the_program) {
  constexpr auto local = "http://kasbelo.localhost";
  using std::nullopt;
  using text = std::optional<std::string>;
  const struct {
    text origin, referer, site;
    bool own_document;
    bool is_foreign;
  } rows[] = {
      {local, nullopt, nullopt, false, false},
      {nullopt, "http://kasbelo.localhost/index.html", nullopt, false, false},
      {nullopt, nullopt, "same-origin", false, false},
      {nullopt, nullopt, "none", false, false},  // the program's or the user's navigation
      {nullopt, nullopt, nullopt, true, false},  // the program's load, before the headers
      {"https://kasbelo.dz", nullopt, nullopt, false, true},
      {"null", nullopt, "none", true, true},  // Origin decides
      {"https://kasbelo.dz", "http://kasbelo.localhost/", nullopt, false, true},
      {nullopt, "https://kasbelo.dz/sales", "none", false, true},
      {nullopt, "http://kasbelo.localhost.example.com/", nullopt, false, true},
      {nullopt, "not a url", nullopt, false, true},
      // A remote frame or image with referrerpolicy="no-referrer".
      {nullopt, nullopt, "cross-site", false, true},
      {nullopt, nullopt, "same-site", false, true},
      {nullopt, nullopt, nullopt, false, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(is_foreign_request({row.origin, row.referer, row.site, row.own_document}, local),
              row.is_foreign)
        << row.origin.value_or("-") << " " << row.referer.value_or("-") << " "
        << row.site.value_or("-") << " " << row.own_document;
  }
}

}  // namespace
