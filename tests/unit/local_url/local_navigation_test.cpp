// SPDX-License-Identifier: MIT
// Which loads may open the program's own origins when an engine serves them as web origins
// (WebView2), and the reason phrases of the responses the program writes there.
#include "common/local_navigation.h"

#include <gtest/gtest.h>

#include "common/http_reason.h"

namespace {

using platform::detail::may_frame;
using platform::detail::may_navigate;
using platform::detail::own_origins;

constexpr own_origins origins{"http://kasbelo.localhost", "http://ipc.localhost"};

// Top-level: the local origin opens for the program and its pages; other places for anyone;
// the channel's origin for nobody.
TEST(may_navigate, opens_the_local_origin_only_for_the_program_and_the_channel_never) {
  const struct {
    const char* uri;
    bool started_by_program;
    bool from_local_page;
    bool may;
  } rows[] = {
      {"http://kasbelo.localhost/index.html", false, false, false},  // a remote page's link
      {"HTTP://KASBELO.LOCALHOST:80/", false, false, false},
      {"http://kasbelo.localhost/index.html", true, false, true},
      {"http://kasbelo.localhost/other.html", false, true, true},
      {"https://kasbelo.dz/", false, false, true},
      {"http://kasbelo.localhost.example.com/", false, false, true},  // not ours: the network's
      {"http://ipc.localhost/app/version", false, true, false},
      {"http://ipc.localhost/", true, false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(may_navigate(r.uri, r.started_by_program, r.from_local_page, origins), r.may)
        << r.uri << " (program " << r.started_by_program << ", local page " << r.from_local_page
        << ")";
  }
}

// Frames: the program's pages and channel only inside its own pages.
TEST(may_frame, shows_the_programs_origins_only_inside_its_own_pages) {
  const struct {
    const char* uri;
    const char* top_document;
    bool may;
  } rows[] = {
      {"http://kasbelo.localhost/", "https://kasbelo.dz/sales/42", false},
      {"http://ipc.localhost/app/version", "https://kasbelo.dz/", false},
      {"http://kasbelo.localhost/", "http://kasbelo.localhost.example.com/", false},
      {"http://kasbelo.localhost/x.html", "", false},  // no page committed yet
      {"http://kasbelo.localhost/x.html", "http://kasbelo.localhost/index.html", true},
      {"https://pay.example/terminal", "https://kasbelo.dz/", true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(may_frame(r.uri, r.top_document, origins), r.may)
        << r.uri << " under " << r.top_document;
  }
}

TEST(reason_phrase, names_the_statuses_the_program_answers_with) {
  using platform::detail::reason_phrase;
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(400), "Bad Request");
  EXPECT_EQ(reason_phrase(403), "Forbidden");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(501), "Not Implemented");
  EXPECT_EQ(reason_phrase(500), "Internal Server Error");
  // A status it does not know still gets a phrase, never an empty one.
  EXPECT_EQ(reason_phrase(418), "Internal Server Error");
}

}  // namespace
