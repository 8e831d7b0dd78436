// SPDX-License-Identifier: MIT
// How a top-level navigation that ended without its page is read: which loads count, which
// statuses replace the merchant's page, and which navigations were the program's own, across
// redirect hops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/load_failures.h"
#include "common/navigation_book.h"

namespace platform::detail {
namespace {

// Both backends report a failed load only for a web page; the engine keeps the others.
TEST(is_web_page, only_http_and_https_pages_count_as_failed_loads) {
  const struct {
    const char* uri;
    bool counts;
  } rows[] = {
      {"https://kasbelo.dz/", true},
      {"http://kasbelo.dz/sales?x=1", true},
      {"HTTPS://KASBELO.DZ/", true},
      {"kasbelo://localhost/index.html", false},  // the Linux build's own pages
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"file:///C:/Windows/win.ini", false},
      {"blob:https://kasbelo.dz/0b8f", false},
      {"wss://kasbelo.dz/live", false},
      {"https-x://kasbelo.dz/", false},  // a prefix of the text is no scheme
      {"", false},                       // nothing known of the load
      {"http://[::1", false},
  };
  for (const auto& r : rows) EXPECT_EQ(is_web_page(r.uri), r.counts) << r.uri;
}

TEST(load_failure_of, only_a_real_failure_replaces_the_page) {
  using enum web_error_status;
  using failure = std::optional<load_failure>;
  constexpr failure stays = std::nullopt;
  constexpr failure unreachable = load_failure::unreachable;
  constexpr failure untrusted = load_failure::untrusted_certificate;
  struct row {
    web_error_status status;
    failure without_error_page, with_error_page;
  };
  const std::vector<row> table = {
      // A download, window.stop() or a hand-over to another program: nothing committed.
      {connection_aborted, stays, unreachable},
      {operation_canceled, stays, stays},
      {unknown, stays, stays},
      {redirect_failed, stays, stays},
      {unexpected_error, stays, stays},
      {valid_authentication_credentials_required, stays, stays},
      {valid_proxy_authentication_required, stays, stays},
      {server_unreachable, unreachable, unreachable},
      {timeout, unreachable, unreachable},
      {error_http_invalid_server_response, unreachable, unreachable},
      {connection_reset, unreachable, unreachable},
      {disconnected, unreachable, unreachable},
      {cannot_connect, unreachable, unreachable},
      {host_name_not_resolved, unreachable, unreachable},
      {certificate_common_name_is_incorrect, untrusted, untrusted},
      {certificate_expired, untrusted, untrusted},
      {client_certificate_contains_errors, untrusted, untrusted},
      {certificate_revoked, untrusted, untrusted},
      {certificate_is_invalid, untrusted, untrusted},
  };
  for (const auto& r : table) {
    EXPECT_EQ(load_failure_of(r.status, false), r.without_error_page) << static_cast<int>(r.status);
    EXPECT_EQ(load_failure_of(r.status, true), r.with_error_page) << static_cast<int>(r.status);
  }
  // A status newer than this program leaves the page alone.
  EXPECT_EQ(load_failure_of(static_cast<web_error_status>(99), true), stays);
}

TEST(navigation_book, the_programs_own_loads_are_told_from_the_pages) {
  navigation_book book;
  book.expect_own("http://kasbelo.localhost/index.html");
  // A page's navigation at another URI is not the program's, and consumes nothing.
  EXPECT_FALSE(book.on_starting(1, "https://kasbelo.dz/").is_own);
  EXPECT_EQ(book.expected(), 1u);
  const auto& own = book.on_starting(2, "http://kasbelo.localhost/index.html");
  EXPECT_TRUE(own.is_own);
  EXPECT_FALSE(own.is_redirected);
  EXPECT_EQ(book.expected(), 0u);
  // The same URI again, by a page this time, is no longer the program's.
  EXPECT_FALSE(book.on_starting(3, "http://kasbelo.localhost/index.html").is_own);
}

TEST(navigation_book, own_loads_that_never_started_expire_with_a_later_one) {
  navigation_book book;
  book.expect_own("https://a.example/");
  book.expect_own("https://b.example/");
  book.expect_own("https://c.example/");
  // The engine starts them in order: b starting means a never will.
  EXPECT_TRUE(book.on_starting(1, "https://b.example/").is_own);
  EXPECT_EQ(book.expected(), 1u);
  EXPECT_FALSE(book.on_starting(2, "https://a.example/").is_own);
  // A load whose call failed is no longer awaited.
  book.drop_own("https://c.example/");
  EXPECT_EQ(book.expected(), 0u);
  book.expect_own("https://d.example/");
  book.clear();
  EXPECT_EQ(book.expected(), 0u);
  EXPECT_EQ(book.open(), 0u);
}

TEST(navigation_book, redirect_hops_are_one_navigation_booked_at_the_latest_uri) {
  navigation_book book;
  book.expect_own("https://kasbelo.dz/");
  book.on_starting(7, "https://kasbelo.dz/");
  const auto& hop = book.on_starting(7, "https://www.kasbelo.dz/ar/");
  EXPECT_TRUE(hop.is_own);
  EXPECT_TRUE(hop.is_redirected);
  EXPECT_EQ(book.open(), 1u);
  book.on_error_page(7);
  const auto done = book.on_completed(7);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->uri, "https://www.kasbelo.dz/ar/");
  EXPECT_TRUE(done->shows_error_page);
  EXPECT_EQ(book.open(), 0u);
  EXPECT_FALSE(book.on_completed(7));
}

TEST(navigation_book, keeps_a_bounded_number_of_navigations) {
  navigation_book book;
  for (std::uint64_t id = 1; id <= navigation_book::kept + 3; ++id) {
    book.on_starting(id, "https://kasbelo.dz/" + std::to_string(id));
  }
  EXPECT_EQ(book.open(), navigation_book::kept);
  EXPECT_FALSE(book.on_completed(1));
  EXPECT_TRUE(book.on_completed(navigation_book::kept + 3));
}

}  // namespace
}  // namespace platform::detail
