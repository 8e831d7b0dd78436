// SPDX-License-Identifier: MIT
// The inputs of the web-platform-tests URL data, read in place, for benchmarks.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace kasbelo::bench {

struct url_input {
  std::string input;
  std::optional<url::url> base;
  // The base as the data gives it, for other parsers to parse their own way.
  std::optional<std::string> base_text;
};

// Every input of urltestdata.json with its base parsed up front; empty when the file is missing.
inline const std::vector<url_input>& urltestdata_inputs() {
  static const std::vector<url_input> inputs = [] {
    std::vector<url_input> out;
    std::ifstream file(std::filesystem::path(KASBELO_CONFORMANCE_DIR) / "url" / "urltestdata.json");
    if (!file) return out;
    for (const auto& entry : nlohmann::json::parse(file, nullptr, false)) {
      if (!entry.is_object() || !entry.contains("input")) continue;
      url_input item{entry["input"].get<std::string>(), std::nullopt, std::nullopt};
      if (entry.contains("base") && entry["base"].is_string()) {
        item.base_text = entry["base"].get<std::string>();
        item.base = url::parse(*item.base_text);
      }
      out.push_back(std::move(item));
    }
    return out;
  }();
  return inputs;
}

}  // namespace kasbelo::bench
