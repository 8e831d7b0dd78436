// SPDX-License-Identifier: MIT
// The URL record that the parser fills in, component by component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace url::detail {

// https://url.spec.whatwg.org/#concept-url
struct url_record {
  std::string scheme;
  std::string username;
  std::string password;
  // The serialized host.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  // The path when has_opaque_path is true.
  std::string opaque_path;
  // The path segments otherwise.
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // https://url.spec.whatwg.org/#include-credentials
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// https://url.spec.whatwg.org/#is-special
bool is_special_scheme(std::string_view scheme);

// https://url.spec.whatwg.org/#default-port; -1 for schemes without one.
int default_port(std::string_view scheme);

// Reads and builds url objects, which keep their fields private.
struct url_access {
  // https://url.spec.whatwg.org/#concept-url-serializer, recording where each component lies.
  static url serialize(const url_record& record);
  // The record that a serialized url stands for (used for base URLs).
  static url_record record_of(const url& parsed);
};

}  // namespace url::detail
