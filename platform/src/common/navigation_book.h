// SPDX-License-Identifier: MIT
// The top-level navigations of one web view, by the engine's navigation id. WebView2 names a
// navigation's URI only in NavigationStarting (again for each redirect hop, with the same id)
// and counts the program's own Navigate calls as the user's acts; this book keeps which
// navigations the program started, the URI each is at and whether the engine showed its error
// page for it, until the navigation completes. Pure: no platform header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

class navigation_book {
 public:
  struct navigation {
    std::uint64_t id = 0;
    std::string uri;                // the latest hop's
    bool is_own = false;            // the program asked for it (its first URI)
    bool is_redirected = false;     // the latest NavigationStarting was a redirect hop
    bool shows_error_page = false;  // the engine committed its own error page for it
  };
  // Navigations kept at most: the oldest goes when a new one would be one more.
  static constexpr std::size_t kept = 8;

  // The program asks for `uri`; its NavigationStarting is still to come.
  void expect_own(std::string uri);
  // The program's request for `uri` never reached the engine (the call failed).
  void drop_own(std::string_view uri);
  // NavigationStarting of `id` at `uri`: a new navigation, or a redirect hop of one booked.
  // A new one is the program's own when it is at the URI of a load the program asked for;
  // loads it asked for before that one whose navigation never started are forgotten, since
  // the engine starts them in the order they were asked for.
  const navigation& on_starting(std::uint64_t id, std::string_view uri);
  // Navigation `id` as booked; nullptr when it is not (any more).
  const navigation* find(std::uint64_t id) const;
  // The engine committed its error page in place of navigation `id`.
  void on_error_page(std::uint64_t id);
  // NavigationCompleted of `id`: the navigation as booked, which leaves the book.
  std::optional<navigation> on_completed(std::uint64_t id);
  // The web view went: nothing it was doing is awaited any more.
  void clear();

  std::size_t expected() const { return m_expected.size(); }
  std::size_t open() const { return m_open.size(); }

 private:
  std::deque<std::string> m_expected;
  std::vector<navigation> m_open;
};

}  // namespace platform::detail
