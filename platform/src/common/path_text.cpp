// SPDX-License-Identifier: MIT
#include "common/path_text.h"

#include <filesystem>

namespace platform::detail {

namespace {

namespace fs = std::filesystem;

// Pages speak UTF-8; std::filesystem speaks the system's encoding (UTF-16 on Windows).
fs::path to_path(std::string_view text) {
  // The char8_t string makes the path constructor read the bytes as UTF-8; a plain char string
  // would be read in the system's own narrow encoding.
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string to_text(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

bool is_separator(char c) {
  return c == '/' || c == static_cast<char>(fs::path::preferred_separator);
}

// "a/b//" -> "a/b", but "/" stays "/" (and "C:\" stays "C:\").
std::string without_trailing_separators(std::string_view text) {
  // The root's length is the floor for the trimming below: "a/b//" has no root and shrinks from 5
  // to 3 characters, while "/" has a root of 1 and is left whole.
  const std::size_t root = to_text(to_path(text).root_path()).size();
  std::size_t end = text.size();
  while (end > root && end > 1 && is_separator(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

}  // namespace

std::string normalize_path(std::string_view path) {
  // "a/.." already folds to "."; only an empty input comes out empty and needs the replacement.
  std::string normal = to_text(to_path(path).lexically_normal());
  return normal.empty() ? "." : normal;
}

std::string join_paths(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // Parts are glued as text, so an absolute part does not start over as it does in
    // resolve_paths: "a" and "/b" give "a/b" once normalized.
    if (!joined.empty()) joined += static_cast<char>(fs::path::preferred_separator);
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(std::span<const std::string> parts, std::string_view base) {
  // Appending an absolute part replaces what came before it.
  fs::path resolved = to_path(base);
  for (const auto& part : parts) {
    // From base "/home", the parts "a", "/b" and "c" give "/b/c". Empty parts are skipped because
    // appending one would only add a separator.
    if (!part.empty()) resolved /= to_path(part);
  }
  // Normalizing keeps a trailing separator, so it has to be cut afterwards.
  return without_trailing_separators(normalize_path(to_text(resolved)));
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  // Trimmed first, since parent_path() of "/a/b/" is "/a/b" and not "/a".
  const std::string parent = to_text(to_path(without_trailing_separators(path)).parent_path());
  return parent.empty() ? "." : parent;
}

std::string path_extname(std::string_view path) {
  // With a trailing separator left on, filename() would be empty and the extension lost.
  return to_text(to_path(without_trailing_separators(path)).filename().extension());
}

std::string path_basename(std::string_view path, std::string_view suffix) {
  std::string name = to_text(to_path(without_trailing_separators(path)).filename());
  // The name must be longer than the suffix, so ".txt" without ".txt" stays ".txt" and never
  // becomes empty.
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
    name.resize(name.size() - suffix.size());
  }
  return name;
}

bool path_is_absolute(std::string_view path) { return to_path(path).is_absolute(); }

}  // namespace platform::detail
