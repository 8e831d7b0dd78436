// SPDX-License-Identifier: MIT
// Fuzzes what the local origin answers to a URL that a page controls: the request path, the
// asset key, and the serve from the embedded table of site/ (built by the same embed step as
// the program's). The data is used as the whole URL and as what follows "kasbelo://localhost/",
// and as a body whose content type is sniffed. What must hold for every request:
// - the request path is UTF-8; the asset key starts with "/" and has no empty, "." or "\"
//   segment, so it can only name a key of the table;
// - the answer is 200 with the bytes of one file of the table (pages as valid UTF-8), its content
//   type and exactly the two headers; a request for a file of the table gets that very file;
// - an empty table answers 500 "asset not found: <path>" as plain text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"

namespace {

constexpr std::string_view k_origin = "kasbelo://localhost";

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

bool is_valid_utf8(std::span<const unsigned char> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = bytes[i];
    std::size_t length = 1;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (bytes[i + k] < lower || bytes[i + k] > upper) return false;
      lower = 0x80;
      upper = 0xBF;
    }
    i += length;
  }
  return true;
}

std::span<const unsigned char> as_bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// What the table answers for each of its own keys: the file's bytes, a page's as valid UTF-8.
const std::map<std::string, std::vector<unsigned char>, std::less<>>& served_files() {
  static const auto all = [] {
    std::map<std::string, std::vector<unsigned char>, std::less<>> out;
    const platform::asset_table& table = platform::embedded_assets();
    for (const platform::asset_entry& entry : table.entries()) {
      if (entry.key.empty()) continue;  // an empty slot of the index
      const auto bytes = table.lookup(entry.key);
      if (!bytes) fail("an embedded file does not decompress", entry.key);
      const std::string url = std::string(k_origin) + std::string(entry.key);
      platform::asset_response response = platform::serve_asset(table, url, k_origin, "null");
      const bool is_page = entry.key.ends_with(".html");
      if (response.status != 200 || (!is_page && response.body != *bytes) ||
          (is_page && !is_valid_utf8(response.body)) ||
          (is_page && is_valid_utf8(*bytes) && response.body != *bytes)) {
        fail("a file of the table is not served as it is", url);
      }
      out.emplace(std::string(entry.key), std::move(response.body));
    }
    if (!out.contains("/index.html")) fail("the site has no index.html", "");
    return out;
  }();
  return all;
}

void check_key(std::string_view key, std::string_view path) {
  if (key.empty() || key.front() != '/') fail("asset key does not start with /", path);
  if (key.find('\\') != std::string_view::npos) fail("asset key holds a backslash", path);
  if (key == "/") return;
  if (key.back() == '/') fail("asset key ends with /", path);
  std::size_t start = 1;
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find('/', start), key.size());
    const std::string_view segment = key.substr(start, end - start);
    if (segment.empty() || segment == ".") fail("asset key has an empty or . segment", path);
    start = end + 1;
  }
}

void check_headers(const platform::asset_response& response, std::string_view window_origin,
                   std::string_view url) {
  if (response.headers.size() != 2 || response.headers[0].first != "Content-Type" ||
      response.headers[0].second != response.content_type ||
      response.headers[1].first != "Access-Control-Allow-Origin" ||
      response.headers[1].second != window_origin) {
    fail("headers are not Content-Type and Access-Control-Allow-Origin", url);
  }
}

void serve_and_check(std::string_view url) {
  const std::string path = platform::request_path_from_url(url, k_origin);
  // NOTE: "//" leaves "/" after the trailing "/" goes, and "" after the leading one: the empty
  // path is the one case whose key, "/", names no file, and the fallbacks answer it.
  if (!is_valid_utf8(as_bytes(path))) fail("request path is not UTF-8", url);
  const std::string key = platform::asset_key_from_path(path);
  check_key(key, path);

  const platform::asset_response response =
      platform::serve_asset(platform::embedded_assets(), url, k_origin, "null");
  check_headers(response, "null", url);
  if (response.status != 200) fail("a table with index.html did not answer 200", url);
  if (response.content_type.empty()) fail("no content type", url);
  const auto requested = served_files().find(key);
  if (requested != served_files().end() && response.body != requested->second) {
    fail("a file of the table was answered with other bytes", url);
  }
  bool is_some_file = false;
  for (const auto& file : served_files())
    is_some_file = is_some_file || response.body == file.second;
  if (!is_some_file) fail("the body is no file of the table", url);

  const platform::asset_response missing =
      platform::serve_asset(platform::asset_table{}, url, k_origin, "kasbelo://localhost");
  check_headers(missing, "kasbelo://localhost", url);
  const std::string message = "asset not found: " + path;
  if (missing.status != 500 || missing.content_type != "text/plain" ||
      std::string_view(reinterpret_cast<const char*>(missing.body.data()), missing.body.size()) !=
          message) {
    fail("an empty table did not answer 500 with the path", url);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  serve_and_check(text);
  serve_and_check(std::string(k_origin) + "/" + std::string(text));
  const std::string_view type = platform::content_type_for({data, size}, text.substr(0, 16));
  if (type.empty() || type.find('/') == std::string_view::npos) fail("no content type", text);
  return 0;
}
