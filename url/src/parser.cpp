// SPDX-License-Identifier: MIT
// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser), without the
// state override that only the URL setters use.
//
// The parser writes the serialization straight into the url's one buffer, component after
// component, and records where each lies: the components of a URL come out in the order the
// serializer (https://url.spec.whatwg.org/#concept-url-serializer) writes them, and the only
// steps that take something back (shortening the path, dropping the base's query) act on the end
// of the buffer. The states of the standard are functions here; each one reads a whole run of
// input at a time rather than one code point.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host.h"
#include "percent_encoding.h"
#include "url/url.h"
#include "utf8.h"

namespace url {
namespace detail {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Byte classes, one table lookup each.
using byte_set = std::array<bool, 256>;

constexpr byte_set make_set(std::string_view bytes) {
  byte_set set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// https://url.spec.whatwg.org/#scheme-state: what may follow the first letter of a scheme.
constexpr byte_set scheme_set = [] {
  byte_set set = make_set("+-.");
  for (int c = '0'; c <= '9'; ++c) set[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) set[c] = set[c - 0x20] = true;
  return set;
}();
// What ends the authority, the host, the port and a path segment.
constexpr byte_set special_ends_component = make_set("/?#\\");
constexpr byte_set ends_component = make_set("/?#");

// What the authority, path and query states need to know of a byte, in one lookup.
enum byte_class : std::uint8_t {
  ends_segment = 1,          // "/", "?", "#"
  ends_special_segment = 2,  // the same and "\\"
  is_hash = 4,
  in_path_set = 8,
  in_query_set = 16,
  in_special_query_set = 32,
  in_authority_syntax = 64,  // "/", "?", "#", "\\", "@", ":", "[", "]"
};

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    unsigned value = 0;
    if (ends_component[byte]) value |= ends_segment;
    if (special_ends_component[byte]) value |= ends_special_segment;
    if (c == '#') value |= is_hash;
    if (special_ends_component[byte] || c == '@' || c == ':' || c == '[' || c == ']') {
      value |= in_authority_syntax;
    }
    if (is_in_encode_set(byte, encode_set::path)) value |= in_path_set;
    if (is_in_encode_set(byte, encode_set::query)) value |= in_query_set;
    if (is_in_encode_set(byte, encode_set::special_query)) value |= in_special_query_set;
    classes[byte] = static_cast<std::uint8_t>(value);
  }
  return classes;
}();
// Bytes that the input cleaning must look at: tabs and newlines, and non-ASCII bytes.
constexpr byte_set needs_cleaning = [] {
  byte_set set = make_set("\t\n\r");
  for (int c = 0x80; c < 0x100; ++c) set[c] = true;
  return set;
}();

constexpr bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char to_ascii_lower(char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
}
// https://infra.spec.whatwg.org/#c0-control-or-space
constexpr bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
// https://infra.spec.whatwg.org/#ascii-tab-or-newline
constexpr bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != lower_b[i]) return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#is-special
bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "wss" || scheme == "ftp";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#default-port; -1 for schemes without one.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// Whether text holds a tab, a newline or a non-ASCII byte. Eight bytes at a time: a word whose
// bytes are all in 0x20..0x7F (nearly every word of a URL) is passed over at once.
bool needs_cleaning_beyond_trimming(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t high_bits = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A high bit is set for a byte >= 0x80, or (when every byte is ASCII) for a byte < 0x20.
    if (((word - 0x20 * ones) | word) & high_bits) {
      for (std::size_t k = i; k < i + 8; ++k) {
        if (needs_cleaning[static_cast<unsigned char>(text[k])]) return true;
      }
    }
  }
  for (; i < text.size(); ++i) {
    if (needs_cleaning[static_cast<unsigned char>(text[i])]) return true;
  }
  return false;
}

// Steps 1 and 2 of the parser: the input with ill-formed UTF-8 replaced, leading and trailing C0
// controls and spaces removed, and tabs and newlines removed. Copies into storage only when the
// input needs more than trimming.
std::string_view clean_input(std::string_view input, std::string& storage) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  if (!needs_cleaning_beyond_trimming(input)) return input;
  // NOTE: Repairing UTF-8 first and trimming after gives the same text: both steps leave the
  // other's bytes alone.
  if (!is_valid_utf8(input)) {
    storage = utf8_repair(input);
    input = storage;
  }
  bool has_tab_or_newline = false;
  for (char c : input) has_tab_or_newline = has_tab_or_newline || is_ascii_tab_or_newline(c);
  if (!has_tab_or_newline) return input;
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (!is_ascii_tab_or_newline(c)) cleaned += c;
  }
  storage = std::move(cleaned);
  return storage;
}

}  // namespace

// Builds one url from one input; url_access is the one type that may fill in a url's fields.
// One object serves one parse, and lives only inside parse().
struct url_access {
  url_access(std::string_view cleaned, const url* base_url) : input(cleaned), base(base_url) {}

  std::optional<url> run();

  std::string_view input;
  const url* base;
  url out;
  std::string& href = out.m_href;
  bool is_special = false;

  // The byte at i, or '\0' past the end; callers compare it with visible characters only.
  char at(std::size_t i) const { return i < input.size() ? input[i] : '\0'; }
  bool is_slash(char c) const { return c == '/' || (is_special && c == '\\'); }
  void set_scheme(std::string_view lower_scheme) {
    href.append(lower_scheme);
    out.m_scheme_end = lower_scheme.size();
    href += ':';
    is_special = is_special_scheme(lower_scheme);
  }
  void copy_base_scheme() { set_scheme(base->scheme()); }

  // Components absent from here up to the path.
  void no_authority() {
    const std::size_t here = href.size();
    out.m_username_begin = out.m_username_end = out.m_password_begin = out.m_password_end = here;
    out.m_host_begin = out.m_host_end = out.m_port_end = here;
    out.m_path_begin = here;
  }
  // "//", empty credentials and the start of the host.
  void begin_host() {
    href += "//";
    out.m_has_host = true;
    const std::size_t here = href.size();
    out.m_username_begin = out.m_username_end = out.m_password_begin = out.m_password_end = here;
    out.m_host_begin = here;
  }
  void end_host_and_port() {
    out.m_port_end = href.size();
    out.m_path_begin = href.size();
  }
  void end_host() {
    out.m_host_end = href.size();
    end_host_and_port();
  }
  void copy_base_authority();
  void copy_base_file_host() {
    begin_host();
    if (base->m_has_host) href.append(*base->host());
    end_host();
  }
  void copy_base_path() { href.append(base->path()); }
  void copy_base_query() {
    if (base->m_query_mark == npos) return;
    out.m_query_mark = href.size();
    const std::size_t end =
        base->m_fragment_mark == npos ? base->m_href.size() : base->m_fragment_mark;
    href.append(base->m_href, base->m_query_mark, end - base->m_query_mark);
  }
  void drop_query() {
    if (out.m_query_mark == npos) return;
    href.resize(out.m_query_mark);
    out.m_query_mark = npos;
  }
  bool path_is_empty() const { return href.size() == out.m_path_begin; }
  void shorten_path();

  bool authority_state(std::size_t p);
  bool host_and_port(std::size_t p, std::size_t colon, std::size_t end);
  bool file_state(std::size_t p);
  bool file_host_state(std::size_t p);
  bool relative_state(std::size_t p);
  bool path_start_state(std::size_t p);
  bool path_state(std::size_t p);
  bool opaque_path_state(std::size_t p);
  bool query_state(std::size_t p);
  bool fragment_state(std::size_t p);
  bool no_scheme_state();
  std::optional<url> finish();
};

void url_access::copy_base_authority() {
  if (!base->m_has_host) {
    no_authority();
    return;
  }
  // The base's "//", credentials, host and port, as they lie in its serialization.
  const std::size_t from = base->m_username_begin;
  const std::size_t to = href.size() + 2;
  href.append(base->m_href, from - 2, base->m_port_end - from + 2);
  out.m_has_host = true;
  out.m_username_begin = base->m_username_begin - from + to;
  out.m_username_end = base->m_username_end - from + to;
  out.m_password_begin = base->m_password_begin - from + to;
  out.m_password_end = base->m_password_end - from + to;
  out.m_host_begin = base->m_host_begin - from + to;
  out.m_host_end = base->m_host_end - from + to;
  out.m_port = base->m_port;
  end_host_and_port();
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void url_access::shorten_path() {
  const std::string_view path = std::string_view(href).substr(out.m_path_begin);
  // A file URL's lone normalized Windows drive letter ("/C:") stays.
  if (path.size() == 3 && out.scheme() == "file" && is_ascii_alpha(path[1]) && path[2] == ':') {
    return;
  }
  if (path.empty()) return;
  href.resize(out.m_path_begin + path.rfind('/'));
}

// https://url.spec.whatwg.org/#authority-state, with the user information read at once: it
// runs up to the last "@" before the end of the authority.
bool url_access::authority_state(std::size_t p) {
  // One pass to the end of the authority, noting its last "@" and the first ":" outside brackets
  // after that (https://url.spec.whatwg.org/#host-state), where the port begins.
  const std::uint8_t stop = is_special ? ends_special_segment : ends_segment;
  std::size_t end = p;
  std::size_t at_sign = npos;
  std::size_t colon = npos;
  bool inside_brackets = false;
  for (; end < input.size(); ++end) {
    const char c = input[end];
    const std::uint8_t classes = byte_classes[static_cast<unsigned char>(c)];
    if (!(classes & in_authority_syntax)) continue;
    if (classes & stop) break;
    if (c == '@') {
      at_sign = end;
      colon = npos;
      inside_brackets = false;
    } else if (c == '[') {
      inside_brackets = true;
    } else if (c == ']') {
      inside_brackets = false;
    } else if (c == ':' && !inside_brackets && colon == npos) {
      colon = end;
    }
  }
  begin_host();
  if (at_sign != npos) {
    // Every "@" before the last is the user information's own, and is encoded as "%40".
    const std::string_view userinfo = input.substr(p, at_sign - p);
    const std::size_t password_colon = userinfo.find(':');
    percent_encode_append(href, userinfo.substr(0, password_colon), encode_set::userinfo);
    out.m_username_end = out.m_password_begin = out.m_password_end = href.size();
    if (password_colon != npos && password_colon + 1 < userinfo.size()) {
      href += ':';
      out.m_password_begin = href.size();
      percent_encode_append(href, userinfo.substr(password_colon + 1), encode_set::userinfo);
      out.m_password_end = href.size();
    }
    if (out.m_password_end > out.m_username_begin) href += '@';
    out.m_host_begin = href.size();
    p = at_sign + 1;
    // A host is missing after the "@".
    if (p == end) return false;
  }
  return host_and_port(p, colon == npos ? end : colon, end) && path_start_state(end);
}

// https://url.spec.whatwg.org/#host-state and https://url.spec.whatwg.org/#port-state: the host
// in input[p, colon) and, when colon is not end, a ":" and the port up to end.
bool url_access::host_and_port(std::size_t p, std::size_t colon, std::size_t end) {
  const std::string_view host_text = input.substr(p, colon - p);
  if (host_text.empty() && (colon != end || is_special)) return false;
  if (!append_host(href, host_text, !is_special)) return false;
  out.m_host_end = href.size();
  if (colon != end && colon + 1 < end) {
    std::uint32_t port = 0;
    for (std::size_t i = colon + 1; i < end; ++i) {
      if (!is_ascii_digit(input[i])) return false;
      port = port * 10 + static_cast<std::uint32_t>(input[i] - '0');
      if (port > 65535) return false;
    }
    if (static_cast<int>(port) != default_port(out.scheme())) {
      out.m_port = static_cast<std::int32_t>(port);
      char digits[5];
      std::size_t count = 0;
      do {
        digits[count++] = static_cast<char>('0' + port % 10);
        port /= 10;
      } while (port != 0);
      href += ':';
      while (count > 0) href += digits[--count];
    }
  }
  end_host_and_port();
  return true;
}

// https://url.spec.whatwg.org/#file-state and https://url.spec.whatwg.org/#file-slash-state
bool url_access::file_state(std::size_t p) {
  const char c = at(p);
  const bool has_file_base = base && base->scheme() == "file";
  if (c == '/' || c == '\\') {
    const char next = at(p + 1);
    if (next == '/' || next == '\\') return file_host_state(p + 2);
    if (!has_file_base) {
      begin_host();
      end_host();
      return path_state(p + 1);
    }
    copy_base_file_host();
    // A base's drive letter carries over to a path that does not name its own.
    const std::string_view base_path = base->path();
    if (!starts_with_windows_drive_letter(input.substr(p + 1)) && base_path.size() >= 3 &&
        is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
        (base_path.size() == 3 || base_path[3] == '/')) {
      href.append(base_path.substr(0, 3));
    }
    return path_state(p + 1);
  }
  if (!has_file_base) {
    begin_host();
    end_host();
    return path_state(p);
  }
  copy_base_file_host();
  copy_base_path();
  copy_base_query();
  if (p >= input.size()) return true;
  if (c == '?') {
    drop_query();
    return query_state(p + 1);
  }
  if (c == '#') return fragment_state(p + 1);
  drop_query();
  if (!starts_with_windows_drive_letter(input.substr(p))) {
    shorten_path();
  } else {
    href.resize(out.m_path_begin);
  }
  return path_state(p);
}

// https://url.spec.whatwg.org/#file-host-state
bool url_access::file_host_state(std::size_t p) {
  std::size_t end = p;
  while (end < input.size() && input[end] != '/' && input[end] != '\\' && input[end] != '?' &&
         input[end] != '#') {
    ++end;
  }
  const std::string_view buffer = input.substr(p, end - p);
  begin_host();
  // NOTE: "file://C|/" names a drive, not a host: the path state reads "C|" as its first segment.
  if (is_windows_drive_letter(buffer)) {
    end_host();
    return path_state(p);
  }
  if (!buffer.empty()) {
    if (!append_host(href, buffer, false)) return false;
    if (std::string_view(href).substr(out.m_host_begin) == "localhost") {
      href.resize(out.m_host_begin);
    }
  }
  end_host();
  return path_start_state(end);
}

// https://url.spec.whatwg.org/#relative-state and https://url.spec.whatwg.org/#relative-slash-state
bool url_access::relative_state(std::size_t p) {
  copy_base_scheme();
  const char c = at(p);
  if (p < input.size() && is_slash(c)) {
    const char next = at(p + 1);
    if (is_special && (next == '/' || next == '\\')) {
      std::size_t q = p + 2;
      while (q < input.size() && (input[q] == '/' || input[q] == '\\')) ++q;
      return authority_state(q);
    }
    if (next == '/') return authority_state(p + 2);
    copy_base_authority();
    return path_state(p + 1);
  }
  copy_base_authority();
  copy_base_path();
  copy_base_query();
  if (p >= input.size()) return true;
  if (c == '?') {
    drop_query();
    return query_state(p + 1);
  }
  if (c == '#') return fragment_state(p + 1);
  drop_query();
  shorten_path();
  return path_state(p);
}

// https://url.spec.whatwg.org/#path-start-state
bool url_access::path_start_state(std::size_t p) {
  out.m_path_begin = href.size();
  if (p >= input.size()) {
    // Special URLs always have a path; "http://h" is "http://h/".
    if (is_special) href += '/';
    return true;
  }
  const char c = input[p];
  if (is_special) return path_state(is_slash(c) ? p + 1 : p);
  if (c == '?') return query_state(p + 1);
  if (c == '#') return fragment_state(p + 1);
  return path_state(c == '/' ? p + 1 : p);
}

// https://url.spec.whatwg.org/#path-state, one segment at a time: each one is appended as "/"
// and its percent-encoded text, which is how the path serializes.
bool url_access::path_state(std::size_t p) {
  const std::uint8_t stop = is_special ? ends_special_segment : ends_segment;
  while (true) {
    // The end of the segment, and whether any byte of it needs encoding, in one pass.
    std::size_t end = p;
    unsigned seen = 0;
    while (end < input.size()) {
      const std::uint8_t classes = byte_classes[static_cast<unsigned char>(input[end])];
      if (classes & stop) break;
      seen |= classes;
      ++end;
    }
    const std::string_view segment = input.substr(p, end - p);
    const bool ends_in_slash = end < input.size() && is_slash(input[end]);
    // NOTE: Dot segments are checked on the input: the bytes of "." and "%2e" are never
    // encoded, so the input and the encoded buffer agree on them.
    if (segment.size() <= 6 && is_double_dot_segment(segment)) {
      shorten_path();
      if (!ends_in_slash) href += '/';
    } else if (segment.size() <= 3 && is_single_dot_segment(segment)) {
      if (!ends_in_slash) href += '/';
    } else if (segment.size() == 2 && path_is_empty() && out.scheme() == "file" &&
               is_windows_drive_letter(segment)) {
      href += '/';
      href += segment[0];
      href += ':';
    } else {
      href += '/';
      if (seen & in_path_set) {
        percent_encode_append(href, segment, encode_set::path);
      } else {
        href.append(segment);
      }
    }
    if (end >= input.size()) return true;
    if (input[end] == '?') return query_state(end + 1);
    if (input[end] == '#') return fragment_state(end + 1);
    p = end + 1;
  }
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
bool url_access::opaque_path_state(std::size_t p) {
  out.m_has_opaque_path = true;
  no_authority();
  while (p < input.size()) {
    const char c = input[p];
    if (c == '?') return query_state(p + 1);
    if (c == '#') return fragment_state(p + 1);
    if (c == ' ') {
      // A space before the query or fragment is encoded, so that it survives a reparse.
      const char next = at(p + 1);
      href.append(next == '?' || next == '#' ? "%20" : " ");
      ++p;
      continue;
    }
    std::size_t end = p + 1;
    while (end < input.size() && input[end] != ' ' && input[end] != '?' && input[end] != '#') {
      ++end;
    }
    percent_encode_append(href, input.substr(p, end - p), encode_set::c0_control);
    p = end;
  }
  return true;
}

// https://url.spec.whatwg.org/#query-state
bool url_access::query_state(std::size_t p) {
  out.m_query_mark = href.size();
  href += '?';
  const std::uint8_t set = is_special ? in_special_query_set : in_query_set;
  std::size_t end = p;
  unsigned seen = 0;
  while (end < input.size()) {
    const std::uint8_t classes = byte_classes[static_cast<unsigned char>(input[end])];
    if (classes & is_hash) break;
    seen |= classes;
    ++end;
  }
  const std::string_view query = input.substr(p, end - p);
  if (seen & set) {
    percent_encode_append(href, query, is_special ? encode_set::special_query : encode_set::query);
  } else {
    href.append(query);
  }
  if (end < input.size()) return fragment_state(end + 1);
  return true;
}

// https://url.spec.whatwg.org/#fragment-state
bool url_access::fragment_state(std::size_t p) {
  out.m_fragment_mark = href.size();
  href += '#';
  percent_encode_append(href, input.substr(p), encode_set::fragment);
  return true;
}

// https://url.spec.whatwg.org/#no-scheme-state
bool url_access::no_scheme_state() {
  const char c = at(0);
  if (!base || (base->m_has_opaque_path && c != '#')) return false;
  if (base->m_has_opaque_path) {
    // The base without its fragment, and this fragment.
    const std::size_t end =
        base->m_fragment_mark == npos ? base->m_href.size() : base->m_fragment_mark;
    href.append(base->m_href, 0, end);
    is_special = base->m_is_special;
    out.m_scheme_end = base->m_scheme_end;
    out.m_has_opaque_path = true;
    out.m_username_begin = out.m_username_end = out.m_password_begin = out.m_password_end =
        base->m_username_begin;
    out.m_host_begin = out.m_host_end = out.m_port_end = base->m_host_begin;
    out.m_path_begin = base->m_path_begin;
    out.m_query_mark = base->m_query_mark;
    return fragment_state(1);
  }
  if (base->scheme() != "file") return relative_state(0);
  set_scheme("file");
  return file_state(0);
}

// https://url.spec.whatwg.org/#concept-basic-url-parser, from the scheme start state.
std::optional<url> url_access::run() {
  href.reserve(input.size() + (base ? base->m_href.size() : 0) + 16);
  // https://url.spec.whatwg.org/#scheme-start-state and https://url.spec.whatwg.org/#scheme-state
  std::size_t colon = npos;
  if (!input.empty() && is_ascii_alpha(input[0])) {
    std::size_t i = 1;
    while (i < input.size() && scheme_set[static_cast<unsigned char>(input[i])]) ++i;
    if (i < input.size() && input[i] == ':') colon = i;
  }
  if (colon == npos) {
    // Not a scheme after all: start over without one.
    return no_scheme_state() ? finish() : std::nullopt;
  }
  href.resize(colon);
  for (std::size_t i = 0; i < colon; ++i) href[i] = to_ascii_lower(input[i]);
  out.m_scheme_end = colon;
  href += ':';
  is_special = is_special_scheme(std::string_view(href).substr(0, colon));
  std::size_t p = colon + 1;

  bool ok = false;
  if (out.scheme() == "file") {
    ok = file_state(p);
  } else if (is_special && base && base->scheme() == out.scheme()) {
    // https://url.spec.whatwg.org/#special-relative-or-authority-state
    if (at(p) == '/' && at(p + 1) == '/') {
      p += 2;
      while (p < input.size() && (input[p] == '/' || input[p] == '\\')) ++p;
      ok = authority_state(p);
    } else {
      href.clear();
      ok = relative_state(p);
    }
  } else if (is_special) {
    // https://url.spec.whatwg.org/#special-authority-slashes-state and the ignore-slashes state
    while (p < input.size() && (input[p] == '/' || input[p] == '\\')) ++p;
    ok = authority_state(p);
  } else if (at(p) == '/') {
    // https://url.spec.whatwg.org/#path-or-authority-state
    if (at(p + 1) == '/') {
      ok = authority_state(p + 2);
    } else {
      no_authority();
      ok = path_state(p + 1);
    }
  } else {
    ok = opaque_path_state(p);
  }
  return ok ? finish() : std::nullopt;
}

// Records where the path ends, and keeps a path that would read as an authority from doing so.
std::optional<url> url_access::finish() {
  out.m_path_end = out.m_query_mark != npos      ? out.m_query_mark
                   : out.m_fragment_mark != npos ? out.m_fragment_mark
                                                 : href.size();
  // https://url.spec.whatwg.org/#url-serializer step 3: "/." before a path that begins with an
  // empty segment when there is no host.
  if (!out.m_has_host && !out.m_has_opaque_path && out.m_path_end - out.m_path_begin >= 2 &&
      href[out.m_path_begin] == '/' && href[out.m_path_begin + 1] == '/') {
    href.insert(out.m_path_begin, "/.");
    out.m_path_begin += 2;
    out.m_path_end += 2;
    if (out.m_query_mark != npos) out.m_query_mark += 2;
    if (out.m_fragment_mark != npos) out.m_fragment_mark += 2;
  }
  out.m_is_special = is_special;
  return std::move(out);
}

}  // namespace detail

std::optional<url> parse(std::string_view input, const url* base) {
  std::string storage;
  return detail::url_access(detail::clean_input(input, storage), base).run();
}

}  // namespace url
