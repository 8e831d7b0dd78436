// SPDX-License-Identifier: MIT
// The host parser: domains, IPv4 and IPv6 addresses and opaque hosts, returned serialized.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// https://url.spec.whatwg.org/#concept-host-parser, followed by
// https://url.spec.whatwg.org/#concept-host-serializer, appending to out. input is UTF-8; false
// on failure (out then holds some of the host, for the caller to drop).
bool append_host(std::string& out, std::string_view input, bool is_opaque);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false, appending to out;
// false on failure. domain is well-formed UTF-8.
bool append_domain_to_ascii(std::string& out, std::string_view domain);

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-serializer, appending to out.
void append_ipv4(std::string& out, std::uint32_t address);

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace url::detail
