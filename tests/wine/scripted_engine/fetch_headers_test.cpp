// SPDX-License-Identifier: MIT
// The headers the scripted engine puts on requests, against what Chromium sends.
#include "fetch_headers.h"

#include <gtest/gtest.h>

namespace {

using kasbelo::engine::derive_fetch_headers;
using kasbelo::engine::derived_headers;
using kasbelo::engine::fetch_request;
using kasbelo::engine::request_mode;

constexpr auto local_page = "http://kasbelo.localhost/index.html";
constexpr auto store_page = "https://kasbelo.dz/sales/42#line";

// Runs each row's request through derive_fetch_headers and compares the whole list, so a header
// that should be absent fails the row just as a wrong value does. Rows without an initiator expect
// Sec-Fetch-Site "none" and neither Origin nor Referer.
TEST(derive_fetch_headers, follows_initiator_mode_method_and_referrer_policy) {
  using enum request_mode;
  // Rows are filled by position, so their values must follow the member order of fetch_request.
  // Method, referrer policy and destination are all strings: swapping two of them still compiles
  // and only shows as a failed comparison.
  const struct {
    const char* name;
    // An empty policy string stands for the default policy, not for no-referrer. The last value,
    // user activation, adds "Sec-Fetch-User: ?1" at the end of the list in the navigations that
    // set it.
    fetch_request request;
    // Vector equality is order-sensitive, so list Origin, Referer, Site, Mode, Dest, User in that
    // order, leaving out those not sent. An empty list demands no derived header at all.
    derived_headers expected;
  } rows[] = {
      {"the program's own Navigate",
       {local_page, std::nullopt, navigate, "GET", "", "document", false},
       {{"Sec-Fetch-Site", "none"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"}}},
      {"a click the browser starts",
       {"https://kasbelo.dz/", std::nullopt, navigate, "GET", "", "document", true},
       {{"Sec-Fetch-Site", "none"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-User", "?1"}}},
      {"a store frame of the local origin",
       {"http://kasbelo.localhost/", store_page, navigate, "GET", "", "iframe", false},
       {{"Referer", "https://kasbelo.dz/"},
        {"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "iframe"}}},
      {"the same frame with referrerpolicy=no-referrer",
       {"http://kasbelo.localhost/", store_page, navigate, "GET", "no-referrer", "iframe", false},
       {{"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "iframe"}}},
      {"a store image of the local origin, no-referrer",
       {"http://kasbelo.localhost/phoenix.webp", store_page, no_cors, "GET", "no-referrer", "image",
        false},
       {{"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "no-cors"},
        {"Sec-Fetch-Dest", "image"}}},
      {"the start page calls the channel",
       {"http://ipc.localhost/app/version", local_page, cors, "POST", "", "empty", false},
       {{"Origin", "http://kasbelo.localhost"},
        {"Referer", "http://kasbelo.localhost/"},
        {"Sec-Fetch-Site", "cross-site"},  // *.localhost hosts are sites of their own
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Dest", "empty"}}},
      {"the start page's own image",
       {"http://kasbelo.localhost/phoenix.webp", local_page, no_cors, "GET", "", "image", false},
       {{"Referer", local_page},
        {"Sec-Fetch-Site", "same-origin"},
        {"Sec-Fetch-Mode", "no-cors"},
        {"Sec-Fetch-Dest", "image"}}},
      {"a same-origin cors GET carries no Origin",
       {"https://kasbelo.dz/api", store_page, cors, "GET", "", "empty", false},
       {{"Referer", "https://kasbelo.dz/sales/42"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Dest", "empty"}}},
      {"a subdomain of the store is the same site",
       {"https://kasbelo.dz/x.png", "https://shop.kasbelo.dz/p", no_cors, "GET", "", "image",
        false},
       {{"Referer", "https://shop.kasbelo.dz/"},
        {"Sec-Fetch-Site", "same-site"},
        {"Sec-Fetch-Mode", "no-cors"},
        {"Sec-Fetch-Dest", "image"}}},
      {"https to plain http: no referrer, no fetch metadata",
       {"http://example.com/", store_page, navigate, "GET", "", "document", false},
       {}},
      {"unsafe-url strips user-info and fragment",
       {"https://other.example/", "https://user:pw@kasbelo.dz/a?b#c", navigate, "GET", "unsafe-url",
        "document", false},
       {{"Referer", "https://kasbelo.dz/a?b"},
        {"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"}}},
      {"a cross-origin form POST under no-referrer says Origin: null",
       {"https://other.example/pay", store_page, navigate, "POST", "no-referrer", "document", true},
       {{"Origin", "null"},
        {"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-User", "?1"}}},
      {"same-origin policy keeps a cross-origin POST's origin hidden",
       {"https://other.example/pay", store_page, no_cors, "POST", "same-origin", "empty", false},
       {{"Origin", "null"},
        {"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "no-cors"},
        {"Sec-Fetch-Dest", "empty"}}},
  };
  // EXPECT_EQ does not stop the test, so one run reports every row that differs, each by its name.
  for (const auto& row : rows) {
    EXPECT_EQ(derive_fetch_headers(row.request), row.expected) << row.name;
  }
}

}  // namespace
