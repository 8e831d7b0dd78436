// SPDX-License-Identifier: MIT
#include "common/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform::detail {
namespace {

// These follow the rules of "/" paths; Windows paths (drive letters, "\\") are
// std::filesystem's own and not restated here.
#ifndef _WIN32

TEST(path_text, takes_paths_apart) {
  struct row {
    const char* path;
    const char* dirname;
    const char* basename;
    const char* extname;
  } rows[] = {
      {"/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {"/a/b/", "/a", "b", ""},
      {"a", ".", "a", ""},
      {"/", "/", "", ""},
      {"", ".", "", ""},
      {".bashrc", ".", ".bashrc", ""},
      {"archive.tar.gz", ".", "archive.tar.gz", ".gz"},
      {"name.", ".", "name.", "."},
      {"/a//b.c//", "/a", "b.c", ".c"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(path_dirname(r.path), r.dirname) << r.path;
    EXPECT_EQ(path_basename(r.path), r.basename) << r.path;
    EXPECT_EQ(path_extname(r.path), r.extname) << r.path;
  }
  EXPECT_EQ(path_basename("/a/b.html", ".html"), "b");
  EXPECT_EQ(path_basename("/a/.html", ".html"), ".html");  // never down to nothing
}

TEST(path_text, puts_paths_together) {
  using parts = std::vector<std::string>;
  EXPECT_EQ(normalize_path("/a/./b/../c//d"), "/a/c/d");
  EXPECT_EQ(normalize_path("a/.."), ".");
  EXPECT_EQ(normalize_path(""), ".");
  EXPECT_EQ(normalize_path("/../a"), "/a");
  EXPECT_EQ(join_paths(parts{"/a", "/b", "c"}), "/a/b/c");  // joining never restarts at a root
  EXPECT_EQ(join_paths(parts{"", ""}), ".");
  EXPECT_EQ(resolve_paths(parts{"a", "/b", "c/"}, "/cwd"), "/b/c");
  EXPECT_EQ(resolve_paths(parts{"a/../x"}, "/cwd"), "/cwd/x");
  EXPECT_EQ(resolve_paths(parts{}, "/cwd"), "/cwd");
  EXPECT_EQ(resolve_paths(parts{"/"}, "/cwd"), "/");
  EXPECT_TRUE(path_is_absolute("/a"));
  EXPECT_FALSE(path_is_absolute("a/b"));
  EXPECT_FALSE(path_is_absolute(""));
}

#endif

}  // namespace
}  // namespace platform::detail
