// SPDX-License-Identifier: MIT
// A front end embedded by the build step, compared with the folder it was made from. Built twice:
// on the fixture folder beside this file and on the program's own desktop/ folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/assets.h"

namespace {

namespace fs = std::filesystem;

// Compares three states of a front end: the source folder, the staged copy and the table embedded
// in the program. The expected content is worked out here from the source, with with_host
// repeating the host substitution, and then held against both the staged file and the unpacked
// entry. Further tests check the stream header and what serve_asset answers from the embedded
// table. The paths and the host come in as compile definitions, and KASBELO_TEST_IS_FIXTURE
// selects which of the last tests are built.
constexpr std::string_view k_origin = "kasbelo://localhost";
constexpr std::string_view k_placeholder = "@KASBELO_STORE_HOST@";
const fs::path k_source_dir = KASBELO_TEST_SOURCE_DIR;
const fs::path k_staged_dir = KASBELO_TEST_STAGED_DIR;
// Has to be the host the build step was given, or every page containing the placeholder would
// differ from its expected text.
constexpr std::string_view k_store_host = KASBELO_TEST_STORE_HOST;

std::string read_file(const fs::path& path) {
  // Binary mode keeps "\r\n" as it is on every platform. A file that cannot be opened reads as an
  // empty string, with no error of its own.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::vector<unsigned char>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string with_host(std::string text) {
  // The search resumes behind the inserted host. Inserted text is thus never searched again, and
  // two placeholders in a row are both replaced.
  for (auto at = text.find(k_placeholder); at != std::string::npos;
       at = text.find(k_placeholder, at + k_store_host.size())) {
    text.replace(at, k_placeholder.size(), k_store_host);
  }
  return text;
}

// The files the front end is made of: everything in the folder but hidden files.
std::set<std::string> source_keys() {
  std::set<std::string> keys;
  for (const auto& item : fs::recursive_directory_iterator(k_source_dir)) {
    const fs::path relative = item.path().lexically_relative(k_source_dir);
    // The first character catches hidden names at the top, "/." those further down. Both also
    // leave out ordinary files inside a hidden folder, such as "a/.b/c".
    if (item.is_regular_file() && relative.string().front() != '.' &&
        relative.string().find("/.") == std::string::npos) {
      // Appended rather than `"/" + …`, which GCC 12 takes for an overlapping copy (-Wrestrict).
      keys.insert(std::string("/").append(relative.generic_string()));
    }
  }
  return keys;
}

const platform::asset_table& table() { return platform::embedded_assets(); }

TEST(embedded_front_end, holds_every_file_of_the_folder_as_staged) {
  std::set<std::string> keys;
  for (const auto& entry : table().entries()) keys.insert(std::string(entry.key));
  // Equality works both ways: a file left out of the table fails, and so does an entry with no
  // file behind it.
  EXPECT_EQ(keys, source_keys());

  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const auto bytes = table().lookup(key);
    ASSERT_TRUE(bytes.has_value());
    // The leading "/" is cut off because joining a path with an absolute one discards the left
    // side, and the root of the disk would be read.
    const std::string source = read_file(k_source_dir / key.substr(1));
    // Substitution goes by the key's ending alone; a placeholder in any other file is expected to
    // survive.
    const std::string expected = key.ends_with(".html") ? with_host(source) : source;
    EXPECT_EQ(text_of(*bytes), expected);
    EXPECT_EQ(read_file(k_staged_dir / key.substr(1)), expected);
    // Line endings are the file's own: the substitution touches nothing else.
    EXPECT_EQ(count(text_of(*bytes), "\r\n"), count(source, "\r\n"));
    // Together with the count of "\r\n", this also fixes the number of bare "\n", so a file with
    // mixed endings must keep its mixture.
    EXPECT_EQ(count(text_of(*bytes), "\n"), count(source, "\n"));
  }
  EXPECT_FALSE(fs::exists(k_staged_dir / ".hidden"));
}

TEST(embedded_front_end, streams_use_a_22_bit_window) {
  for (const auto& entry : table().entries()) {
    // Stops here because the first byte is read next. Brotli fills bytes from the low bit up, so
    // 0x0B, binary 1011, is the single 1 followed by 101, which is 5.
    ASSERT_FALSE(entry.brotli_stream.empty()) << entry.key;
    // WBITS in the stream header: a 1 bit, then 22 - 17 = 5 in three bits.
    EXPECT_EQ(entry.brotli_stream[0] & 0x0F, 0x0B) << entry.key;
  }
}

TEST(embedded_front_end, serves_the_start_page_for_the_root_and_for_a_miss) {
  const auto expected = table().lookup("/index.html");
  ASSERT_TRUE(expected.has_value());
  // The root, the page's own name with a slash too many, and a missing script. The last is still
  // "text/html", since the type describes the page sent, not the name asked for.
  for (std::string_view url : {"kasbelo://localhost", "kasbelo://localhost/index.html/",
                               "kasbelo://localhost/missing/app.js"}) {
    SCOPED_TRACE(url);
    const auto response = platform::serve_asset(table(), url, k_origin, k_origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.body, *expected);
  }
  EXPECT_EQ(text_of(*expected).find(k_placeholder), std::string::npos);
}

#if KASBELO_TEST_IS_FIXTURE

TEST(embedded_front_end, fills_in_the_store_host_and_keeps_every_other_byte) {
  // value() throws when the page is absent, which ends the test as a failure.
  const std::string page = text_of(table().lookup("/index.html").value());
  const std::string host(k_store_host);
  // The host twice in a row comes from two adjoining placeholders, the case in which a replacement
  // loop could skip one.
  EXPECT_NE(page.find("href=\"https://" + host + "/?source=desktop\">caf\xC3\xA9</a> " + host +
                      host + "\r\n"),
            std::string::npos);
  // Look-alikes stay untouched: another name between "@" signs, the same name in lower case, and
  // the "${...}" form.
  EXPECT_NE(page.find("@OTHER@ @kasbelo_store_host@ ${KASBELO_STORE_HOST} -->\r\n"),
            std::string::npos);
  // A "\r\n" before the line and a bare "\n" after it show that mixed endings survive, and the
  // directive is kept as plain text.
  EXPECT_NE(page.find("\r\n#cmakedefine KEPT\n</body>"), std::string::npos);
  // Only pages are filled in.
  EXPECT_NE(text_of(table().lookup("/sub/notes.txt").value()).find(k_placeholder),
            std::string::npos);
  EXPECT_EQ(table().lookup("/sub/data.bin")->size(), 768u);
}

#else

TEST(embedded_front_end, serves_the_logo_as_webp) {
  const fs::path logo = k_source_dir / "phoenix.webp";
  // Checked first because read_file would turn a missing logo into an empty string and the failure
  // below would be hard to read.
  ASSERT_TRUE(fs::exists(logo)) << logo << " is missing";
  const std::string file = read_file(logo);
  // The query and the fragment take no part in the lookup, so all three must return the same
  // bytes.
  for (std::string_view url :
       {"kasbelo://localhost/phoenix.webp", "kasbelo://localhost/phoenix.webp?v=1",
        "kasbelo://localhost/phoenix.webp#logo"}) {
    SCOPED_TRACE(url);
    const auto response = platform::serve_asset(table(), url, k_origin, k_origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "image/webp");
    EXPECT_EQ(text_of(response.body), file);
  }
}

#endif

}  // namespace
