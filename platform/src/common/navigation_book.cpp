// SPDX-License-Identifier: MIT
#include "common/navigation_book.h"

#include <algorithm>

namespace platform::detail {

// Pairs the engine's navigation ids with the loads the program asked for. A requested URI waits in
// m_expected until on_starting meets it and marks the new m_open entry as own; that entry then
// takes redirects and error pages until on_completed hands it out. expect_own has to come before
// the matching on_starting, or the navigation is booked as not the program's.
void navigation_book::expect_own(std::string uri) { m_expected.push_back(std::move(uri)); }

void navigation_book::drop_own(std::string_view uri) {
  // The latest request for it: an older one may still be on its way.
  const auto it = std::find(m_expected.rbegin(), m_expected.rend(), uri);
  // A reverse iterator's base() is one element further on, so std::next(it).base() is the forward
  // iterator to the match itself.
  if (it != m_expected.rend()) m_expected.erase(std::next(it).base());
}

const navigation_book::navigation& navigation_book::on_starting(std::uint64_t id,
                                                                std::string_view uri) {
  const auto open =
      std::find_if(m_open.begin(), m_open.end(), [id](const navigation& n) { return n.id == id; });
  // A redirect hop keeps the is_own of its first URI and leaves m_expected alone.
  if (open != m_open.end()) {
    open->uri = uri;
    open->is_redirected = true;
    return *open;
  }
  navigation made{id, std::string(uri)};
  const auto own = std::find(m_expected.begin(), m_expected.end(), uri);
  if (own != m_expected.end()) {
    made.is_own = true;
    // With A, B and C expected, a start at B removes A and B, and C still waits.
    m_expected.erase(m_expected.begin(), std::next(own));
  }
  if (m_open.size() == kept) m_open.erase(m_open.begin());
  m_open.push_back(std::move(made));
  // The reference points into the vector: it holds only until a later call adds or removes a
  // navigation.
  return m_open.back();
}

const navigation_book::navigation* navigation_book::find(std::uint64_t id) const {
  const auto open =
      std::find_if(m_open.begin(), m_open.end(), [id](const navigation& n) { return n.id == id; });
  return open == m_open.end() ? nullptr : &*open;
}

void navigation_book::on_error_page(std::uint64_t id) {
  const auto open =
      std::find_if(m_open.begin(), m_open.end(), [id](const navigation& n) { return n.id == id; });
  if (open != m_open.end()) open->shows_error_page = true;
}

std::optional<navigation_book::navigation> navigation_book::on_completed(std::uint64_t id) {
  const auto open =
      std::find_if(m_open.begin(), m_open.end(), [id](const navigation& n) { return n.id == id; });
  if (open == m_open.end()) return std::nullopt;
  navigation done = std::move(*open);
  m_open.erase(open);
  return done;
}

void navigation_book::clear() {
  m_expected.clear();
  m_open.clear();
}

}  // namespace platform::detail
