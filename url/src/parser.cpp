// SPDX-License-Identifier: MIT
// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser), without the
// state override that only the URL setters use.
#include <cstddef>
#include <string>

#include "host.h"
#include "percent_encoding.h"
#include "url_record.h"
#include "utf8.h"

namespace url {
namespace detail {
namespace {

// https://url.spec.whatwg.org/#scheme-start-state and the states after it.
enum class parser_state {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

constexpr int eof = -1;

constexpr bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char to_ascii_lower(int c) {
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

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(static_cast<unsigned char>(a[i])) != lower_b[i]) return false;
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

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(url_record& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path.front())) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// The input with ill-formed UTF-8 replaced, leading and trailing C0 controls and spaces removed,
// and tabs and newlines removed (steps 1 and 2 of the parser).
std::string_view clean_input(std::string_view input, std::string& storage) {
  if (!is_valid_utf8(input)) {
    storage = utf8_repair(input);
    input = storage;
  }
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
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

// https://url.spec.whatwg.org/#concept-basic-url-parser
std::optional<url_record> basic_parse(std::string_view raw_input, const url_record* base) {
  std::string storage;
  const std::string_view input = clean_input(raw_input, storage);
  const auto size = static_cast<std::ptrdiff_t>(input.size());

  url_record url;
  bool is_special = false;
  parser_state state = parser_state::scheme_start;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  // NOTE: The parser reads UTF-8 bytes rather than code points. Every character it looks at is
  // ASCII, and every non-ASCII byte is in every percent-encode set, so the results are the same.
  std::ptrdiff_t pointer = 0;
  const auto byte_at = [&](std::ptrdiff_t i) -> int {
    return i < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : eof;
  };
  // https://url.spec.whatwg.org/#remaining
  const auto remaining_starts_with = [&](char c) { return byte_at(pointer + 1) == c; };
  const auto rest = [&] { return input.substr(static_cast<std::size_t>(pointer)); };
  const auto set_scheme = [&](std::string scheme) {
    url.scheme = std::move(scheme);
    is_special = is_special_scheme(url.scheme);
  };
  const auto copy_authority_from_base = [&] {
    url.username = base->username;
    url.password = base->password;
    url.host = base->host;
    url.port = base->port;
  };
  const auto begin_query = [&] {
    url.query.emplace();
    state = parser_state::query;
  };
  const auto begin_fragment = [&] {
    url.fragment.emplace();
    state = parser_state::fragment;
  };
  // The code point at pointer and those after it up to (not including) the next one of stops,
  // or to the end; pointer moves to the last of them. States that append code points one at a
  // time take a whole run at once this way.
  const auto take_run_until = [&](std::string_view stops) {
    const auto begin = static_cast<std::size_t>(pointer);
    std::size_t end = begin + 1;
    const auto is_stop = [stops](char c) {
      for (char stop : stops) {
        if (c == stop) return true;
      }
      return false;
    };
    while (end < input.size() && !is_stop(input[end])) ++end;
    pointer = static_cast<std::ptrdiff_t>(end) - 1;
    return input.substr(begin, end - begin);
  };
  // Whether c ends the authority, host, port or a path segment of this URL.
  const auto ends_component = [&](int c) {
    return c == eof || c == '/' || c == '?' || c == '#' || (is_special && c == '\\');
  };

  while (true) {
    const int c = byte_at(pointer);
    switch (state) {
      case parser_state::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer += to_ascii_lower(c);
          state = parser_state::scheme;
        } else {
          state = parser_state::no_scheme;
          --pointer;
        }
        break;

      case parser_state::scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_ascii_lower(c);
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url.scheme == "file") {
            state = parser_state::file;
          } else if (is_special && base && base->scheme == url.scheme) {
            state = parser_state::special_relative_or_authority;
          } else if (is_special) {
            state = parser_state::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state = parser_state::path_or_authority;
            ++pointer;
          } else {
            url.has_opaque_path = true;
            state = parser_state::opaque_path;
          }
        } else {
          // Not a scheme after all: start over without one.
          buffer.clear();
          state = parser_state::no_scheme;
          pointer = -1;
        }
        break;

      case parser_state::no_scheme:
        if (!base || (base->has_opaque_path && c != '#')) return std::nullopt;
        if (base->has_opaque_path) {
          set_scheme(base->scheme);
          url.has_opaque_path = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          begin_fragment();
        } else if (base->scheme != "file") {
          state = parser_state::relative;
          --pointer;
        } else {
          state = parser_state::file;
          --pointer;
        }
        break;

      case parser_state::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          state = parser_state::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = parser_state::relative;
          --pointer;
        }
        break;

      case parser_state::path_or_authority:
        if (c == '/') {
          state = parser_state::authority;
        } else {
          state = parser_state::path;
          --pointer;
        }
        break;

      case parser_state::relative:
        set_scheme(base->scheme);
        if (c == '/' || (is_special && c == '\\')) {
          state = parser_state::relative_slash;
        } else {
          copy_authority_from_base();
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (c != eof) {
            url.query.reset();
            shorten_path(url);
            state = parser_state::path;
            --pointer;
          }
        }
        break;

      case parser_state::relative_slash:
        if (is_special && (c == '/' || c == '\\')) {
          state = parser_state::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = parser_state::authority;
        } else {
          copy_authority_from_base();
          state = parser_state::path;
          --pointer;
        }
        break;

      case parser_state::special_authority_slashes:
        state = parser_state::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case parser_state::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = parser_state::authority;
          --pointer;
        }
        break;

      case parser_state::authority:
        if (c == '@') {
          // Everything up to the last "@" is user information.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            std::string& target = password_token_seen ? url.password : url.username;
            percent_encode_append(target, std::string_view(&b, 1), encode_set::userinfo);
          }
          buffer.clear();
        } else if (ends_component(c)) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Read the host from where the user information ended.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = parser_state::host;
        } else {
          buffer += take_run_until(is_special ? "@/?#\\" : "@/?#");
        }
        break;

      case parser_state::host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !is_special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = parser_state::port;
        } else if (ends_component(c)) {
          --pointer;
          if (is_special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !is_special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = parser_state::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += take_run_until(is_special ? ":[]/?#\\" : ":[]/?#");
        }
        break;

      case parser_state::port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (ends_component(c)) {
          if (!buffer.empty()) {
            long port = 0;
            for (char digit : buffer) {
              port = port * 10 + (digit - '0');
              if (port > 65535) return std::nullopt;
            }
            if (port == default_port(url.scheme)) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = parser_state::path_start;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case parser_state::file:
        set_scheme("file");
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = parser_state::file_slash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (c != eof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = parser_state::path;
            --pointer;
          }
        } else {
          state = parser_state::path;
          --pointer;
        }
        break;

      case parser_state::file_slash:
        if (c == '/' || c == '\\') {
          state = parser_state::file_host;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(rest()) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path.front())) {
              url.path.push_back(base->path.front());
            }
          }
          state = parser_state::path;
          --pointer;
        }
        break;

      case parser_state::file_host:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // NOTE: "file://C|/" keeps "C|" in the buffer; the path state takes it as the first
            // segment.
            state = parser_state::path;
          } else if (buffer.empty()) {
            url.host.emplace();
            state = parser_state::path_start;
          } else {
            auto host = parse_host(buffer, !is_special);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = parser_state::path_start;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case parser_state::path_start:
        if (is_special) {
          state = parser_state::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (c != eof) {
          state = parser_state::path;
          if (c != '/') --pointer;
        }
        break;

      case parser_state::path:
        if (ends_component(c)) {
          const bool is_slash = c == '/' || (is_special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!is_slash) url.path.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!is_slash) url.path.emplace_back();
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') begin_query();
          if (c == '#') begin_fragment();
        } else {
          percent_encode_append(buffer, take_run_until(is_special ? "/\\?#" : "/?#"),
                                encode_set::path);
        }
        break;

      case parser_state::opaque_path:
        if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (c == ' ') {
          // A space before the query or fragment is encoded, so that it survives a reparse.
          if (remaining_starts_with('?') || remaining_starts_with('#')) {
            url.opaque_path += "%20";
          } else {
            url.opaque_path += ' ';
          }
        } else if (c != eof) {
          percent_encode_append(url.opaque_path, take_run_until(" ?#"), encode_set::c0_control);
        }
        break;

      case parser_state::query:
        // NOTE: The text up to "#" goes straight into the query; encoding it as it comes is the
        // same as encoding the buffer that the standard collects.
        if (c == '#') {
          begin_fragment();
        } else if (c != eof) {
          percent_encode_append(*url.query, take_run_until("#"),
                                is_special ? encode_set::special_query : encode_set::query);
        }
        break;

      case parser_state::fragment:
        if (c != eof)
          percent_encode_append(*url.fragment, take_run_until(""), encode_set::fragment);
        break;
    }
    if (pointer >= size) break;
    ++pointer;
  }
  return url;
}

}  // namespace
}  // namespace detail

std::optional<url> parse(std::string_view input, const url* base) {
  std::optional<detail::url_record> base_record;
  if (base) base_record = detail::url_access::record_of(*base);
  const auto record = detail::basic_parse(input, base_record ? &*base_record : nullptr);
  if (!record) return std::nullopt;
  return detail::url_access::serialize(*record);
}

}  // namespace url
