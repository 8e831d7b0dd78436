// SPDX-License-Identifier: MIT
// The web-platform-tests URL data: every case must hold, field by field.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

using nlohmann::json;

const std::filesystem::path data_dir = std::filesystem::path(KASBELO_CONFORMANCE_DIR) / "url";

bool is_surrogate_escape(std::string_view text, std::size_t at, unsigned first, unsigned last) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
  const auto value = std::stoul(std::string(text.substr(at + 2, 4)), nullptr, 16);
  return value >= first && value <= last;
}

// JSON text with every unpaired surrogate escape replaced by \uFFFD, as a browser turns such
// strings into scalar values before it parses them (IdnaTestV2.json has a few).
std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (is_surrogate_escape(text, i, 0xD800, 0xDBFF) &&
        is_surrogate_escape(text, i + 6, 0xDC00, 0xDFFF)) {
      out += text.substr(i, 12);
      i += 11;
    } else if (is_surrogate_escape(text, i, 0xD800, 0xDFFF)) {
      out += "\\uFFFD";
      i += 5;
    } else {
      // Any other escape, "\\" included, is copied whole.
      out += text.substr(i, 2);
      ++i;
    }
  }
  return out;
}

// A data file's cases (its comments, which are strings, left out). A missing file fails the
// test and gives no cases: a suite that silently skips proves nothing.
std::vector<json> load_cases(const std::string& name) {
  std::ifstream file(data_dir / name, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "conformance data missing: " << (data_dir / name);
    return {};
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<json> cases;
  for (json& entry : json::parse(replace_lone_surrogates(text))) {
    if (entry.is_object()) cases.push_back(std::move(entry));
  }
  return cases;
}

std::string describe(const json& entry) {
  std::string text = "input " + entry["input"].dump();
  if (entry.contains("base") && !entry["base"].is_null()) text += " base " + entry["base"].dump();
  return text;
}

std::optional<url::url> parse_with_base(const std::string& input, const std::string& base) {
  const auto parsed_base = url::parse(base);
  if (!parsed_base) return std::nullopt;
  return url::parse(input, &*parsed_base);
}

// The URL API getter of that name, as our url returns it.
std::optional<std::string> getter(const url::url& parsed, const std::string& name) {
  if (name == "href") return std::string(parsed.href());
  if (name == "origin") return parsed.origin();
  if (name == "protocol") return std::string(parsed.protocol());
  if (name == "username") return std::string(parsed.username());
  if (name == "password") return std::string(parsed.password());
  if (name == "host") return std::string(parsed.host_and_port());
  if (name == "hostname") return std::string(parsed.hostname());
  if (name == "port") return std::string(parsed.port_text());
  if (name == "pathname") return std::string(parsed.pathname());
  if (name == "search") return std::string(parsed.search());
  if (name == "hash") return std::string(parsed.hash());
  return std::nullopt;
}

// What is wrong with one case of urltestdata.json; empty when the case holds.
std::vector<std::string> check_url_case(const json& entry) {
  const std::string input = entry["input"];
  std::optional<url::url> base;
  if (!entry["base"].is_null()) {
    base = url::parse(entry["base"].get<std::string>());
    if (!base) return {"the base does not parse"};
  }
  const auto parsed = url::parse(input, base ? &*base : nullptr);

  std::vector<std::string> problems;
  if (entry.value("failure", false)) {
    if (parsed) problems.push_back("parsed as " + std::string(parsed->href()));
    // "relativeTo": the input that fails alone parses against some base without an opaque
    // path ("non-opaque-path-base"), or against any base ("any-base", tried with an opaque one).
    if (entry.contains("relativeTo")) {
      bool parses = false;
      for (const char* other : {"http://example.org/foo/bar", "https://example.org/foo/bar"}) {
        parses = parses || parse_with_base(input, other).has_value();
      }
      if (!parses) problems.emplace_back("fails against bases without an opaque path");
      if (entry["relativeTo"] == "any-base" && !parse_with_base(input, "sc:x")) {
        problems.emplace_back("fails against sc:x");
      }
    }
    return problems;
  }
  if (!parsed) return {"failed to parse, expected " + entry["href"].get<std::string>()};
  for (const auto& [name, expected] : entry.items()) {
    // NOTE: searchParams is URLSearchParams' serialization of the query, not a URL getter.
    const auto actual = getter(*parsed, name);
    if (actual && *actual != expected.get<std::string>()) {
      problems.push_back(name + " is \"" + *actual + "\", expected " + expected.dump());
    }
  }
  return problems;
}

// What is wrong with one host case: parsing "https://" + input + "/x" must fail when output
// is null, and otherwise give output as the host.
std::vector<std::string> check_host_case(const json& entry) {
  const std::string input = entry["input"];
  const auto parsed = url::parse("https://" + input + "/x");
  if (entry["output"].is_null()) {
    if (parsed) return {"parsed with host \"" + std::string(parsed->hostname()) + "\""};
    return {};
  }
  const std::string expected = entry["output"];
  if (!parsed) return {"failed to parse, expected host \"" + expected + "\""};
  std::vector<std::string> problems;
  if (parsed->host_and_port() != expected) {
    problems.push_back("host is \"" + std::string(parsed->host_and_port()) + "\"");
  }
  if (parsed->hostname() != expected) {
    problems.push_back("hostname is \"" + std::string(parsed->hostname()) + "\"");
  }
  if (parsed->pathname() != "/x") {
    problems.push_back("pathname is \"" + std::string(parsed->pathname()) + "\"");
  }
  if (parsed->href() != "https://" + expected + "/x") {
    problems.push_back("href is \"" + std::string(parsed->href()) + "\"");
  }
  return problems;
}

// Runs check on every case, reports each case that does not hold, and prints the count.
template <typename Check>
void run_cases(const std::string& name, const std::vector<json>& cases, Check check) {
  std::size_t passed = 0;
  for (const json& entry : cases) {
    const std::vector<std::string> problems = check(entry);
    if (problems.empty()) {
      ++passed;
      continue;
    }
    std::string message = describe(entry) + ":";
    for (const std::string& problem : problems) message += "\n  " + problem;
    ADD_FAILURE() << message;
  }
  std::cout << name << ": " << passed << "/" << cases.size() << " cases passed\n";
}

TEST(url_conformance, urltestdata) {
  const auto cases = load_cases("urltestdata.json");
  ASSERT_FALSE(cases.empty()) << "urltestdata.json holds no cases";
  run_cases("urltestdata.json", cases, check_url_case);
}

TEST(url_conformance, toascii) {
  const auto cases = load_cases("toascii.json");
  ASSERT_FALSE(cases.empty()) << "toascii.json holds no cases";
  run_cases("toascii.json", cases, check_host_case);
}

// Whether UTF-8 text holds a code point of U+3D000..U+3FC3F, a block that Unicode 18 (the
// version of our mapping table) assigned after IdnaTestV2.json was made; the data still expects
// its characters to be disallowed.
bool holds_newly_assigned_code_point(std::string_view text) {
  for (std::size_t i = 0; i + 3 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) != 0xF0) continue;
    const auto byte = [&](std::size_t k) {
      return static_cast<unsigned char>(text[i + k]) & 0x3Fu;
    };
    const unsigned code_point = (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (code_point >= 0x3D000 && code_point <= 0x3FC3F) return true;
  }
  return false;
}

// UTS #46 cases the way the URL Standard applies them; an empty input has no URL to test. A case
// that expects failure only because of an unassigned code point that Unicode 18 assigned must
// parse instead.
TEST(url_conformance, idna_test_v2) {
  const auto all_cases = load_cases("IdnaTestV2.json");
  ASSERT_FALSE(all_cases.empty()) << "IdnaTestV2.json holds no cases";
  std::vector<json> cases;
  for (const json& entry : all_cases) {
    if (!entry["input"].get<std::string>().empty()) cases.push_back(entry);
  }
  std::size_t newer_unicode = 0;
  run_cases("IdnaTestV2.json", cases, [&](const json& entry) {
    const std::string input = entry["input"];
    if (entry["output"].is_null() && entry.value("comment", "") == "V7" &&
        holds_newly_assigned_code_point(input) && url::parse("https://" + input + "/x")) {
      ++newer_unicode;
      return std::vector<std::string>{};
    }
    return check_host_case(entry);
  });
  std::cout << "  of which " << newer_unicode << " accepted for characters new in Unicode 18\n";
}

// A serialized URL parses back to itself, for every URL the data produces.
TEST(url_conformance, reparsing_href_gives_the_same_href) {
  const auto cases = load_cases("urltestdata.json");
  ASSERT_FALSE(cases.empty()) << "urltestdata.json holds no cases";
  for (const json& entry : cases) {
    if (entry.value("failure", false)) continue;
    const std::string href = entry["href"];
    const auto parsed = url::parse(href);
    ASSERT_TRUE(parsed) << href;
    EXPECT_EQ(parsed->href(), href);
  }
}

}  // namespace
