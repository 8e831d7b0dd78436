// SPDX-License-Identifier: MIT
// Fuzzes the URL parser and checks what must hold for every URL it returns:
// - the serialization is printable ASCII and parses back to itself, alone or against a base;
// - the components put together again give the serialization;
// - special URLs have a host (non-empty unless "file") and a path that begins with "/".
// The data is parsed as it is, behind "https://" (to reach the host parser), and, when it holds
// a newline, as "input\nbase".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

void fail(const char* what, std::string_view href) {
  std::fprintf(stderr, "invariant broken: %s\nhref: %.*s\n", what, static_cast<int>(href.size()),
               href.data());
  std::abort();
}

void check(const url::url& parsed) {
  const std::string_view href = parsed.href();
  for (char c : href) {
    if (c < 0x20 || c > 0x7E) fail("serialization is not printable ASCII", href);
  }

  // The components, put together, give the serialization.
  std::string rebuilt(parsed.protocol());
  if (parsed.host()) {
    rebuilt += "//";
    rebuilt += parsed.username();
    if (!parsed.password().empty()) {
      rebuilt += ':';
      rebuilt += parsed.password();
    }
    if (!parsed.username().empty() || !parsed.password().empty()) rebuilt += '@';
    rebuilt += parsed.host_and_port();
  } else if (!parsed.has_opaque_path() && parsed.path().substr(0, 2) == "//") {
    rebuilt += "/.";
  }
  rebuilt += parsed.path();
  if (const auto query = parsed.query()) rebuilt += "?" + std::string(*query);
  if (const auto fragment = parsed.fragment()) rebuilt += "#" + std::string(*fragment);
  if (rebuilt != href) fail("components do not add up to the serialization", href);

  const std::string_view scheme = parsed.scheme();
  for (char c : scheme) {
    if (c >= 'A' && c <= 'Z') fail("scheme is not lower case", href);
  }
  if (parsed.is_special()) {
    if (!parsed.host()) fail("special URL without host", href);
    if (scheme != "file" && parsed.host()->empty()) fail("special URL with empty host", href);
    if (parsed.path().substr(0, 1) != "/") fail("special URL path without leading /", href);
    const std::string_view host = *parsed.host();
    for (char c : host) {
      if (c >= 'A' && c <= 'Z') fail("special host is not lower case", href);
    }
  }

  const auto again = url::parse(href);
  if (!again) fail("serialization does not parse", href);
  if (again->href() != href) fail("reparsing changes the serialization", href);
  const auto against_itself = url::parse(href, &parsed);
  if (!against_itself || against_itself->href() != href) {
    fail("serialization against a base changes", href);
  }
  (void)parsed.origin();
}

void parse_and_check(std::string_view input, const url::url* base = nullptr) {
  if (const auto parsed = url::parse(input, base)) check(*parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parse_and_check(text);
  parse_and_check("https://" + std::string(text));
  if (const std::size_t newline = text.find('\n'); newline != std::string_view::npos) {
    if (const auto base = url::parse(text.substr(newline + 1))) {
      parse_and_check(text.substr(0, newline), &*base);
    }
  }
  return 0;
}
