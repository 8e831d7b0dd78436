// SPDX-License-Identifier: MIT
// Serializes URL records into url objects, and reads them back as records.
#include <string>

#include "url_record.h"

namespace url::detail {

// Turns a url_record into a url, which is one href string plus offsets into it, and turns a url
// back into a record. serialize appends the components from left to right and notes href.size()
// around them, so the order of its statements fixes the offsets. record_of reads through the
// accessors of url and copies each view into the record, which then no longer depends on the url.
// The scheme helpers compare exact text, so they expect a lowercase scheme without its colon.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// "file" is special but has no default port, so it gets -1 like an unknown scheme.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool url_record::is_special() const { return is_special_scheme(scheme); }

// https://url.spec.whatwg.org/#concept-url-serializer
url url_access::serialize(const url_record& record) {
  url out;
  std::string& href = out.m_href;
  // Only an estimate to avoid reallocations: 2 for "//", 2 for ':' and '@', 6 for ':' and five
  // port digits.
  std::size_t size = record.scheme.size() + 1 + record.opaque_path.size();
  for (const std::string& segment : record.path) size += segment.size() + 1;
  if (record.host)
    size += 2 + record.username.size() + record.password.size() + 2 + record.host->size() + 6;
  if (record.query) size += record.query->size() + 1;
  if (record.fragment) size += record.fragment->size() + 1;
  href.reserve(size);

  // 1.
  href += record.scheme;
  out.m_scheme_end = href.size();
  href += ':';
  // 2. The authority.
  if (record.host) {
    href += "//";
    out.m_username_begin = href.size();
    href += record.username;
    out.m_username_end = href.size();
    // Starts as an empty range, so password() yields empty text unless a password is written
    // below.
    out.m_password_begin = out.m_password_end = href.size();
    if (record.includes_credentials()) {
      // A password without a username still gets its colon, as in ":pw@".
      if (!record.password.empty()) {
        href += ':';
        out.m_password_begin = href.size();
        href += record.password;
        out.m_password_end = href.size();
      }
      href += '@';
    }
    out.m_host_begin = href.size();
    href += *record.host;
    out.m_host_end = href.size();
    if (record.port) {
      href += ':';
      href += std::to_string(*record.port);
      out.m_port = *record.port;
    }
    // Without a port this equals m_host_end, which host_and_port() relies on.
    out.m_port_end = href.size();
  } else {
    // With no host, these ranges are all empty and sit just after the scheme's colon.
    out.m_username_begin = out.m_username_end = href.size();
    out.m_password_begin = out.m_password_end = href.size();
    out.m_host_begin = out.m_host_end = out.m_port_end = href.size();
  }
  // 3. A path that would read as an authority gets "/." in front.
  if (!record.host && !record.has_opaque_path && record.path.size() > 1 &&
      record.path.front().empty()) {
    // The segments "" and "b" would give "//b", which reads as host b; "/.//b" does not.
    // m_path_begin is taken after this prefix, so path() leaves it out and record_of gets the same
    // two segments back.
    href += "/.";
  }
  // 4. https://url.spec.whatwg.org/#url-path-serializer
  out.m_path_begin = href.size();
  if (record.has_opaque_path) {
    href += record.opaque_path;
  } else {
    for (const std::string& segment : record.path) {
      href += '/';
      href += segment;
    }
  }
  out.m_path_end = href.size();
  // 5.
  if (record.query) {
    // Set even for an empty query, which keeps "?" distinct from no query at all.
    out.m_query_mark = href.size();
    href += '?';
    href += *record.query;
  }
  // 6.
  if (record.fragment) {
    out.m_fragment_mark = href.size();
    href += '#';
    href += *record.fragment;
  }
  out.m_has_host = record.host.has_value();
  out.m_has_opaque_path = record.has_opaque_path;
  out.m_is_special = record.is_special();
  return out;
}

url_record url_access::record_of(const url& parsed) {
  url_record record;
  record.scheme = parsed.scheme();
  record.username = parsed.username();
  record.password = parsed.password();
  if (const auto host = parsed.host()) record.host = std::string(*host);
  record.port = parsed.port();
  record.has_opaque_path = parsed.has_opaque_path();
  const std::string_view path = parsed.path();
  if (record.has_opaque_path) {
    record.opaque_path = path;
  } else {
    // "/a/b" holds the segments "a" and "b"; an empty path holds none.
    std::size_t begin = 0;
    // begin stays on a slash. "/a/" gives "a", then an empty segment for the trailing slash, where
    // substr starts exactly at path.size() and is still valid.
    while (begin < path.size()) {
      const std::size_t end = path.find('/', begin + 1);
      const std::size_t stop = end == std::string_view::npos ? path.size() : end;
      record.path.emplace_back(path.substr(begin + 1, stop - begin - 1));
      begin = stop;
    }
  }
  if (const auto query = parsed.query()) record.query = std::string(*query);
  if (const auto fragment = parsed.fragment()) record.fragment = std::string(*fragment);
  return record;
}

}  // namespace url::detail
