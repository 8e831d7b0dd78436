// SPDX-License-Identifier: MIT
// A URL parser and serializer that follows the WHATWG URL Standard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url {

namespace detail {
struct url_access;
}

// A parsed absolute URL: its serialization plus where each component lies in it.
class url {
 public:
  // The scheme in lower case, without ":" ("https").
  std::string_view scheme() const;
  // The serialized host: a domain in lower-case ASCII ("xn--" labels), dotted IPv4, "[v6]" or an
  // opaque host; nullopt when the URL has no host, "" for the empty host.
  std::optional<std::string_view> host() const;
  // The serialized path (opaque or a list of segments), without query and fragment.
  std::string_view path() const;
  // The whole serialized URL.
  std::string_view href() const;

  // The user name, percent-encoded; "" when there is none.
  std::string_view username() const;
  // The password, percent-encoded; "" when there is none.
  std::string_view password() const;
  // The port; nullopt when there is none or it is the scheme's default port.
  std::optional<std::uint16_t> port() const;
  // The query without "?"; nullopt when there is none.
  std::optional<std::string_view> query() const;
  // The fragment without "#"; nullopt when there is none.
  std::optional<std::string_view> fragment() const;
  // Whether the path is opaque ("mailto:x", "data:,x") rather than a list of segments.
  bool has_opaque_path() const;
  // Whether the scheme is one of the special schemes (ftp, file, http, https, ws, wss).
  bool is_special() const;

  // What the URL API's `protocol` getter returns: the scheme followed by ":".
  std::string_view protocol() const;
  // What the URL API's `host` getter returns: the host and, when there is one, ":" and the port.
  std::string_view host_and_port() const;
  // What the URL API's `hostname` getter returns: the host, or "" when there is none.
  std::string_view hostname() const;
  // What the URL API's `port` getter returns: the port in decimal, or "".
  std::string_view port_text() const;
  // What the URL API's `pathname` getter returns (the serialized path).
  std::string_view pathname() const;
  // What the URL API's `search` getter returns: "?" and the query, or "" when the query is empty.
  std::string_view search() const;
  // What the URL API's `hash` getter returns: "#" and the fragment, or "" when it is empty.
  std::string_view hash() const;
  // The serialized origin: "scheme://host[:port]" for tuple origins, "null" for opaque ones.
  std::string origin() const;

  // Two URLs are equal when their serializations are.
  friend bool operator==(const url& a, const url& b) { return a.m_href == b.m_href; }

 private:
  friend struct detail::url_access;

  // Only parse() makes URLs.
  url() = default;

  static constexpr std::size_t npos = std::string_view::npos;

  // Offsets into m_href. Absent components have begin == end; the query and the fragment store
  // the position of their "?" and "#", or npos.
  std::string m_href;
  std::size_t m_scheme_end = 0;
  std::size_t m_username_begin = 0;
  std::size_t m_username_end = 0;
  std::size_t m_password_begin = 0;
  std::size_t m_password_end = 0;
  std::size_t m_host_begin = 0;
  std::size_t m_host_end = 0;
  std::size_t m_port_end = 0;
  std::size_t m_path_begin = 0;
  std::size_t m_path_end = 0;
  std::size_t m_query_mark = npos;
  std::size_t m_fragment_mark = npos;
  std::int32_t m_port = -1;
  bool m_has_host = false;
  bool m_has_opaque_path = false;
  bool m_is_special = false;
};

// Parses input against an optional base; nullopt on failure.
std::optional<url> parse(std::string_view input, const url* base = nullptr);

}  // namespace url
