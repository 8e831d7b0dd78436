// SPDX-License-Identifier: MIT
// The accessors of url: views into its serialization.
#include "url/url.h"

namespace url {

// Answers questions about a url by slicing m_href at stored offsets, without scanning the text
// again. The views point into m_href, so they must not outlive the url or a change to it. host,
// port, query and fragment return nullopt for an absent component, while hostname, port_text,
// search and hash return empty text for both absent and empty ones. origin is different: it builds
// a new string and may parse the path as a URL of its own.
std::string_view url::scheme() const { return std::string_view(m_href).substr(0, m_scheme_end); }

// An empty host and no host have the same empty range, so only m_has_host tells them apart.
std::optional<std::string_view> url::host() const {
  if (!m_has_host) return std::nullopt;
  return std::string_view(m_href).substr(m_host_begin, m_host_end - m_host_begin);
}

std::string_view url::path() const {
  return std::string_view(m_href).substr(m_path_begin, m_path_end - m_path_begin);
}

std::string_view url::href() const { return m_href; }

std::string_view url::username() const {
  return std::string_view(m_href).substr(m_username_begin, m_username_end - m_username_begin);
}

std::string_view url::password() const {
  return std::string_view(m_href).substr(m_password_begin, m_password_end - m_password_begin);
}

std::optional<std::uint16_t> url::port() const {
  // A negative m_port stands for no port.
  if (m_port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(m_port);
}

std::optional<std::string_view> url::query() const {
  if (m_query_mark == npos) return std::nullopt;
  const std::size_t end = m_fragment_mark == npos ? m_href.size() : m_fragment_mark;
  // Leaves out the '?': with '?' at 10 and '#' at 14, this takes 3 characters from 11.
  return std::string_view(m_href).substr(m_query_mark + 1, end - m_query_mark - 1);
}

std::optional<std::string_view> url::fragment() const {
  if (m_fragment_mark == npos) return std::nullopt;
  return std::string_view(m_href).substr(m_fragment_mark + 1);
}

bool url::has_opaque_path() const { return m_has_opaque_path; }

bool url::is_special() const { return m_is_special; }

// https://url.spec.whatwg.org/#dom-url-protocol
std::string_view url::protocol() const {
  return std::string_view(m_href).substr(0, m_scheme_end + 1);
}

// https://url.spec.whatwg.org/#dom-url-host
std::string_view url::host_and_port() const {
  // Runs through the port's end, so it includes ":8080" when there is a port and is just the host
  // otherwise.
  return std::string_view(m_href).substr(m_host_begin, m_port_end - m_host_begin);
}

// https://url.spec.whatwg.org/#dom-url-hostname
std::string_view url::hostname() const { return host().value_or(std::string_view()); }

// https://url.spec.whatwg.org/#dom-url-port
std::string_view url::port_text() const {
  if (m_port < 0) return {};
  // The 1 skips the colon: a host ending at 14 and a port ending at 19 give 4 digits from 15.
  return std::string_view(m_href).substr(m_host_end + 1, m_port_end - m_host_end - 1);
}

// https://url.spec.whatwg.org/#dom-url-pathname
std::string_view url::pathname() const { return path(); }

// https://url.spec.whatwg.org/#dom-url-search
std::string_view url::search() const {
  if (m_query_mark == npos) return {};
  const std::size_t end = m_fragment_mark == npos ? m_href.size() : m_fragment_mark;
  // A lone '?' counts as empty here, though query() still reports a present, empty query.
  if (end - m_query_mark == 1) return {};
  return std::string_view(m_href).substr(m_query_mark, end - m_query_mark);
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string_view url::hash() const {
  if (m_fragment_mark == npos || m_fragment_mark + 1 == m_href.size()) return {};
  return std::string_view(m_href).substr(m_fragment_mark);
}

// https://url.spec.whatwg.org/#concept-url-origin, serialized
// (https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin).
std::string url::origin() const {
  const std::string_view scheme_name = scheme();
  if (scheme_name == "blob") {
    // NOTE: There is no blob URL store here, so the origin comes from the path alone.
    const auto inner = parse(path());
    // The inner scheme is http or https, so the recursion ends after one step; a blob inside a
    // blob gives "null".
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  // "file" is special but not listed, so its origin is "null".
  if (scheme_name == "http" || scheme_name == "https" || scheme_name == "ws" ||
      scheme_name == "wss" || scheme_name == "ftp") {
    std::string out(scheme_name);
    out += "://";
    // Starts at the host, which keeps username and password out of the origin.
    out += host_and_port();
    return out;
  }
  return "null";
}

}  // namespace url
