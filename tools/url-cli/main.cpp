// SPDX-License-Identifier: MIT
// Reads one input per line ("input" or "input<TAB>base") and prints one JSON object per line:
// the URL API's getters (href, protocol, username, password, host, hostname, port, pathname,
// search, hash) of the parsed URL, or {"failure":true}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/url.h"

namespace {

nlohmann::ordered_json describe(const std::optional<url::url>& parsed) {
  if (!parsed) return {{"failure", true}};
  return {
      {"href", parsed->href()},          {"protocol", parsed->protocol()},
      {"username", parsed->username()},  {"password", parsed->password()},
      {"host", parsed->host_and_port()}, {"hostname", parsed->hostname()},
      {"port", parsed->port_text()},     {"pathname", parsed->pathname()},
      {"search", parsed->search()},      {"hash", parsed->hash()},
  };
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    // The first TAB separates the input from the base; the parser would drop a TAB inside an
    // input anyway.
    std::optional<url::url> parsed;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      parsed = url::parse(line);
    } else if (const auto base = url::parse(std::string_view(line).substr(tab + 1))) {
      parsed = url::parse(std::string_view(line).substr(0, tab), &*base);
    }
    // Serializations are ASCII; replacing is only a guard for the JSON writer.
    std::cout << describe(parsed).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
