// SPDX-License-Identifier: MIT
// What the local origin answers: request path, asset key, fallbacks, body and content type.

#include <algorithm>
#include <array>

#include "platform/assets.h"
#include "url/text.h"

namespace platform {
namespace {

bool is_ascii_space(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(text[i])) !=
        ascii_lower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// https://mimesniff.spec.whatwg.org/#identifying-a-resource-with-an-unknown-mime-type
// The HTML patterns: leading white space is skipped, the tag name is matched without regard to
// case and must be followed by a space or ">".
bool looks_like_html(std::span<const unsigned char> body) {
  static constexpr std::array<std::string_view, 17> k_tags = {"<!DOCTYPE HTML",
                                                              "<HTML",
                                                              "<HEAD",
                                                              "<SCRIPT",
                                                              "<IFRAME",
                                                              "<H1",
                                                              "<DIV",
                                                              "<FONT",
                                                              "<TABLE",
                                                              "<A",
                                                              "<STYLE",
                                                              "<TITLE",
                                                              "<B",
                                                              "<BODY",
                                                              "<BR",
                                                              "<P",
                                                              "<!--"};
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // NOTE: a UTF-8 byte-order mark is skipped as well, so that a page saved with one is still
  // recognised as the page it is.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && is_ascii_space(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return std::any_of(k_tags.begin(), k_tags.end(), [&](std::string_view tag) {
    return starts_with_ignoring_case(text, tag) && text.size() > tag.size() &&
           (text[tag.size()] == ' ' || text[tag.size()] == '>');
  });
}

bool bytes_start_with(std::span<const unsigned char> body, std::size_t offset,
                      std::string_view magic) {
  if (body.size() < offset + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), body.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; });
}

// The type that the body's leading bytes identify, or empty when none does.
std::string_view sniff_signature(std::span<const unsigned char> body) {
  struct signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
  };
  using namespace std::string_view_literals;
  static constexpr signature k_signatures[] = {
      {0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
      {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
      {0, "GIF87a"sv, "image/gif"},
      {0, "GIF89a"sv, "image/gif"},
      {8, "WEBPVP"sv, "image/webp"},  // after "RIFF" and the length, checked below
      {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
      {0, "wOFF"sv, "font/woff"},
      {0, "wOF2"sv, "font/woff2"},
      {0, "%PDF-"sv, "application/pdf"},
      {4, "ftyp"sv, "video/mp4"},
      {0,
       "\x00"
       "asm"sv,
       "application/wasm"},
  };
  if (looks_like_html(body)) return "text/html";
  for (const signature& s : k_signatures) {
    if (!bytes_start_with(body, s.offset, s.magic)) continue;
    if (s.type == "image/webp" && !bytes_start_with(body, 0, "RIFF")) continue;
    return s.type;
  }
  return {};
}

std::string_view type_for_extension(std::string_view extension) {
  struct extension_type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr extension_type k_types[] = {
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const extension_type& t : k_types) {
    if (t.extension == extension) return t.type;
  }
  return "text/html";
}

// Pages are read as UTF-8: ill-formed bytes become U+FFFD.
std::vector<unsigned char> body_for(std::string_view key, std::vector<unsigned char> bytes) {
  if (!ends_with(key, ".html")) return bytes;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (url::is_valid_utf8(text)) return bytes;
  const std::string repaired = url::utf8_repair(text);
  return {repaired.begin(), repaired.end()};
}

}  // namespace

std::string request_path_from_url(std::string_view request_url, std::string_view local_origin) {
  // 1. Drop the query and the fragment.
  std::string_view rest = request_url.substr(0, request_url.find_first_of("?#"));
  // 2. Remove the local origin; a URL elsewhere has no path here. Scheme and host are compared
  //    without regard to case, and the origin's own trailing "/" is no part of it.
  if (local_origin.ends_with('/')) local_origin.remove_suffix(1);
  if (starts_with_ignoring_case(rest, local_origin) &&
      (rest.size() == local_origin.size() || rest[local_origin.size()] == '/')) {
    rest.remove_prefix(local_origin.size());
  } else {
    rest = {};
  }
  // 3. One trailing "/".
  if (rest.ends_with('/')) rest.remove_suffix(1);
  // 4. Percent-decode, then read as UTF-8.
  std::string path = url::utf8_repair(url::percent_decode(rest));
  // 5. The root is the start page; otherwise drop one leading "/".
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string asset_key_from_path(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    // ".." stays: the table holds no such key, so it simply finds nothing.
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  // Returned rather than assigned: GCC 12 warns of an overlap (-Wrestrict) that an assignment of
  // "/" cannot have.
  if (key.empty()) return "/";
  return key;
}

std::string_view content_type_for(std::span<const unsigned char> body, std::string_view path) {
  // SVG is XML text whose start can look like an HTML comment; trust its extension instead.
  if (!ends_with(path, ".svg")) {
    const std::string_view sniffed = sniff_signature(body);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  const std::size_t dot = path.rfind('.');
  return type_for_extension(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

asset_response serve_asset(const asset_table& table, std::string_view request_url,
                           std::string_view local_origin, std::string_view window_origin) {
  const std::string path = request_path_from_url(request_url, local_origin);
  const std::array<std::string, 4> candidates = {
      asset_key_from_path(path),
      asset_key_from_path(path + ".html"),
      asset_key_from_path(path + "/index.html"),
      "/index.html",
  };

  asset_response response;
  for (const std::string& key : candidates) {
    // A corrupt stream is as good as absent: go on with the next key.
    if (auto bytes = table.lookup(key)) {
      response.status = 200;
      response.body = body_for(key, std::move(*bytes));
      response.content_type = std::string(content_type_for(response.body, path));
      break;
    }
  }
  if (response.status == 0) {
    response.status = 500;
    response.content_type = "text/plain";
    const std::string message = "asset not found: " + path;
    response.body.assign(message.begin(), message.end());
  }
  response.headers = {{"Content-Type", response.content_type},
                      {"Access-Control-Allow-Origin", std::string(window_origin)}};
  return response;
}

}  // namespace platform
