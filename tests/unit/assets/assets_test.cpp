// SPDX-License-Identifier: MIT
// The asset table and what the local origin answers, on tables built in memory.

#include "platform/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "fixture_table.h"

namespace {

using kasbelo_test::brotli;
using kasbelo_test::bytes_of;
using kasbelo_test::fixture_table;
using kasbelo_test::text_of;
using platform::asset_key_from_path;
using platform::content_type_for;
using platform::request_path_from_url;
using platform::serve_asset;

// Checks the way from a URL to an answer. request_path_from_url cuts the URL down to a path,
// asset_key_from_path turns a path into a key, asset_table finds the entry and unpacks it, and
// serve_asset shows the combined result with fallbacks, content type and headers. The first tests
// drive each step alone from lists of input and expected output; the last ones send whole URLs
// through serve_asset. A fixture_table compresses its files while the test runs and owns what its
// table views, so it is filled first, then asked for the table, and must stay alive as long as the
// table is used.
constexpr std::string_view k_origin = "kasbelo://localhost";
// The UTF-8 form of U+FFFD, the replacement character that stands in for bytes that do not decode.
constexpr std::string_view k_fffd = "\xEF\xBF\xBD";

// --- request path -------------------------------------------------------------------------

struct path_case {
  std::string_view url;
  // An owning string, unlike the URL, because some expected paths are joined at run time from
  // several replacement characters.
  std::string path;
};

// Malformed UTF-8 is replaced per ill-formed piece, not per character meant. E2 82 is a valid
// beginning cut short, so it gives one U+FFFD. In ED A0 80 the A0 may not follow ED, so each of
// the three bytes is replaced alone. C0 can never start a sequence, so C0 AF gives two.
TEST(request_path_from_url, follows_the_five_steps) {
  const std::string fffd(k_fffd);
  const path_case cases[] = {
      {"kasbelo://localhost", "index.html"},
      {"kasbelo://localhost/", "index.html"},
      {"kasbelo://localhost/index.html/", "index.html"},
      {"kasbelo://localhost/ind%65x.html", "index.html"},
      {"kasbelo://localhost/%69ndex.htm%6C", "index.html"},
      // Only one "/" goes at each end; what is left of a doubled one stays.
      {"kasbelo://localhost//", ""},
      {"kasbelo://localhost/a//", "a/"},
      // The trailing "/" is removed before decoding, so an encoded one stays.
      {"kasbelo://localhost/a%2F", "a/"},
      {"kasbelo://localhost/a?b=/c#d", "a"},
      {"kasbelo://localhost/a#b?c", "a"},
      {"kasbelo://localhost?x", "index.html"},
      {"kasbelo://localhost/#top", "index.html"},
      {"kasbelo://localhost/100%", "100%"},
      {"kasbelo://localhost/%zz%4", "%zz%4"},
      {"kasbelo://localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"kasbelo://localhost/%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"kasbelo://localhost/x%FFy%C3", "x" + fffd + "y" + fffd},
      {"kasbelo://localhost/%E2%82", fffd},                   // one truncated sequence
      {"kasbelo://localhost/%ED%A0%80", fffd + fffd + fffd},  // a surrogate
      {"kasbelo://localhost/%C0%AF", fffd + fffd},            // an overlong "/"
      {"kasbelo://localhost/a\\b", "a\\b"},
      {"KASBELO://LocalHost/a", "a"},
      // Not under the local origin.
      {"https://kasbelo.dz/logo.webp", "index.html"},
      {"kasbelo://localhost.evil/logo.webp", "index.html"},
      {"kasbelo://localhostx", "index.html"},
      {"", "index.html"},
  };
  for (const path_case& c : cases) {
    // The URL is printed because the loop runs every case through this one line, and the line
    // number alone would not tell which failed.
    EXPECT_EQ(request_path_from_url(c.url, k_origin), c.path) << c.url;
  }
}

// The origin is a parameter, not a built-in scheme: the same function has to serve a custom scheme
// and an http host name.
TEST(request_path_from_url, takes_any_local_origin) {
  EXPECT_EQ(
      request_path_from_url("http://kasbelo.localhost/phoenix.webp", "http://kasbelo.localhost"),
      "phoenix.webp");
  // A "/" at the end of the origin makes no difference; the path is still "a", not empty or cut
  // wrongly.
  EXPECT_EQ(request_path_from_url("kasbelo://localhost/a", "kasbelo://localhost/"), "a");
  // A URL that would be local under another origin counts as foreign here and falls back to the
  // start page's path.
  EXPECT_EQ(request_path_from_url("kasbelo://localhost/a", "http://kasbelo.localhost"),
            "index.html");
}

// --- asset key ----------------------------------------------------------------------------

TEST(asset_key_from_path, normalises_separators_and_keeps_dot_dot) {
  // Pairs of path and key. Empty and "." segments vanish and both slashes separate, so "./a/./b/."
  // becomes "/a/b". A segment that merely begins with a dot, such as "..." or ".hidden", is an
  // ordinary name and stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "/index.html"},
      {"", "/"},
      {"/", "/"},
      {"\\\\", "/"},
      {"./.", "/"},
      {"a\\b", "/a/b"},
      {"a//b", "/a/b"},
      {"./a/./b/.", "/a/b"},
      {"a\\.\\b", "/a/b"},
      {"a/b/", "/a/b"},
      {"../a/..", "/../a/.."},
      {"a/../b", "/a/../b"},
      {"...", "/..."},
      {".hidden/x", "/.hidden/x"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key_from_path(path), key) << path;
}

// --- content type -------------------------------------------------------------------------

std::vector<unsigned char> webp_header() {
  // The length is given because the header holds zero bytes: built from the bare literal, the view
  // would end after "RIFF" and the one byte behind it. The parts add up to 4 + 4 + 8 + 4 = 20.
  return bytes_of(std::string_view("RIFF\x24\x00\x00\x00WEBPVP8X\x0A\x00\x00\x00", 20));
}

// An empty body has no signature, so the cases with {} test the name alone. A name whose extension
// is not in the table ends up as "text/html", as "a.tar.gz" and "noext" show.
TEST(content_type_for, signature_first_then_extension) {
  struct type_case {
    std::vector<unsigned char> body;
    std::string_view path;
    std::string_view type;
  };
  // Sixteen bytes: the eight of the PNG signature, then the length and name of the first chunk.
  // The explicit size keeps the zero bytes, as in webp_header.
  const auto png = bytes_of(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  const type_case cases[] = {
      // The body's signature wins over the name.
      {bytes_of("<!DOCTYPE html>\r\n<html>"), "app.js", "text/html"},
      {bytes_of(" \t\r\n<HtMl lang=ar>"), "notes.txt", "text/html"},
      {bytes_of("\xEF\xBB\xBF<!doctype html>"), "site.css", "text/html"},
      {bytes_of("<!-- note -->"), "data.json", "text/html"},
      {webp_header(), "phoenix.png", "image/webp"},
      {png, "logo.txt", "image/png"},
      // Near misses of a signature fall back to the extension.
      {bytes_of("<htmlx>"), "notes.txt", "text/plain"},
      {bytes_of("<!DOCTYPE html"), "notes.txt", "text/plain"},
      {bytes_of("RIFF\x24\0\0\0WAVEfmt "), "sound.bin", "application/octet-stream"},
      {bytes_of("XXXX\x24\0\0\0WEBPVP8 "), "a.bin", "application/octet-stream"},
      // ".svg" never looks at the body.
      {bytes_of("<!-- logo --><svg/>"), "icon.svg", "image/svg+xml"},
      {bytes_of("<!-- logo --><svg/>"), "icon.xml", "text/html"},
      // The extension table, exact and case-sensitive.
      {{}, "a.css", "text/css"},
      {{}, "a.less", "text/css"},
      {{}, "a.sass", "text/css"},
      {{}, "a.styl", "text/css"},
      {{}, "a.csv", "text/csv"},
      {{}, "a.html", "text/html"},
      {{}, "favicon.ico", "image/vnd.microsoft.icon"},
      {{}, "a.js", "text/javascript"},
      {{}, "a.mjs", "text/javascript"},
      {{}, "a.json", "application/json"},
      {{}, "a.jsonld", "application/ld+json"},
      {{}, "a.mp4", "video/mp4"},
      {{}, "a.bin", "application/octet-stream"},
      {{}, "a.rtf", "application/rtf"},
      {{}, "a.txt", "text/plain"},
      {{}, "A.CSS", "text/html"},
      {{}, "a.tar.gz", "text/html"},
      {{}, "v1.2/readme", "text/html"},
      {{}, "noext", "text/html"},
      {{}, "", "text/html"},
      // Without a "." the whole path is compared.
      {{}, "json", "application/json"},
  };
  for (const type_case& c : cases) {
    EXPECT_EQ(content_type_for(c.body, c.path), c.type) << c.path << " / " << text_of(c.body);
  }
}

// --- lookup -------------------------------------------------------------------------------

TEST(asset_table, finds_each_key_exactly_and_nothing_else) {
  fixture_table fixture;
  fixture.file("/index.html", "<!DOCTYPE html>start").file("/a/b.txt", "bee").file("/empty", "");
  // Called after the last file is added. A later one could move the fixture's key strings and
  // streams, which this table still points to.
  const auto table = fixture.table();
  EXPECT_EQ(table.entries().size(), 3u);
  EXPECT_EQ(table.lookup("/index.html"), bytes_of("<!DOCTYPE html>start"));
  EXPECT_EQ(table.lookup("/a/b.txt"), bytes_of("bee"));
  // A stored empty file is present with no bytes, which differs from the std::nullopt of a missing
  // key.
  EXPECT_EQ(table.lookup("/empty"), std::vector<unsigned char>{});
  using namespace std::string_view_literals;
  // The sv suffix matters for the last key: it keeps the final zero byte in the view, making it
  // one longer than "/a/b.txt". As a plain C string it would equal the stored key and be found.
  for (std::string_view missing : {"index.html"sv, "/index.htm"sv, "/INDEX.html"sv,
                                   "/index.html/"sv, "/a"sv, "/a/b.txt\0"sv}) {
    EXPECT_EQ(table.lookup(missing), std::nullopt) << missing;
  }
  // A default-made table has no slots at all, and looking in it must still be an orderly miss.
  EXPECT_EQ(platform::asset_table{}.lookup("/index.html"), std::nullopt);
}

TEST(asset_table, index_places_many_keys_one_per_slot) {
  std::vector<std::string> keys;
  keys.reserve(2000);
  for (int i = 0; i < 2000; ++i)
    keys.push_back("/dir" + std::to_string(i % 7) + "/f" + std::to_string(i));
  // Made once keys is complete, since the views point into its strings. keys must outlive the
  // entries below for the same reason.
  std::vector<std::string_view> views(keys.begin(), keys.end());
  auto index = platform::build_asset_index(views);
  ASSERT_TRUE(index) << index.failure().message;
  // Limits the size of the index: 2000 keys may use at most 2000 / 4 = 500 displacements.
  EXPECT_LE(index->displacements.size(), keys.size() / 4);
  // A set drops repeats, so 2000 distinct positions mean that no key took the slot of another.
  EXPECT_EQ(std::set<std::size_t>(index->order.begin(), index->order.end()).size(), keys.size());

  std::vector<platform::asset_entry> entries;
  // Slot i must hold the key at order[i]; entries in any other sequence would not match the seed
  // and displacements. The streams stay empty because find returns the entry without needing its
  // content.
  for (std::size_t position : index->order) entries.push_back({keys[position], {}});
  const platform::asset_table table(index->seed, index->displacements, entries);
  for (const std::string& key : keys) {
    const auto* entry = table.find(key);
    // ASSERT rather than EXPECT, since the next line reads through the pointer.
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->key, key);
  }
  // None of these 2000 names was indexed, so find must not hand back whichever entry an unknown
  // key happens to lead to.
  for (int i = 2000; i < 4000; ++i) EXPECT_EQ(table.find("/dir0/f" + std::to_string(i)), nullptr);

  // The same keys always give the same index, so the generated source is reproducible.
  auto again = platform::build_asset_index(views);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->seed, index->seed);
  EXPECT_EQ(again->order, index->order);
}

TEST(asset_table, index_refuses_a_repeated_key) {
  // Equal keys hash alike under any seed, so no index could give the two "/a" slots of their own.
  // The build has to report this instead of searching on.
  const std::string_view keys[] = {"/a", "/b", "/a"};
  auto index = platform::build_asset_index(keys);
  ASSERT_FALSE(index);
  // The message must name the repeated key, so that whoever builds the assets can find the file.
  EXPECT_NE(index.failure().message.find("/a"), std::string::npos);
}

TEST(decompress_asset, reads_streams_longer_than_one_chunk) {
  // The seed is fixed, and the standard defines this generator's output, so each run compresses
  // the same noise.
  std::mt19937 random(7);
  // Noise hardly compresses and gives a long input stream; the run of one letter below gives a
  // tiny stream with a long output. Together they make both sides of the decoder go through
  // several rounds.
  std::string noise(50'000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string text(200'000, 'k');  // grows far beyond the stored length
  for (const std::string& content : {noise, text}) {
    const auto stream = brotli(content);
    EXPECT_EQ(platform::decompress_asset(stream), bytes_of(content));
  }
  // Guards the test itself: if the noise packed into 40960 bytes or less, the loop above would no
  // longer be feeding a long stream.
  EXPECT_GT(brotli(noise).size(), 4096u * 10);
}

TEST(decompress_asset, damaged_streams_are_absent) {
  const auto good = brotli(std::string(10'000, 'x') + "tail");
  // Without its last byte the stream never reaches its end, although most of the text could be
  // decoded. A partial result must not be passed off as the file.
  const std::vector<unsigned char> truncated(good.begin(), good.end() - 1);
  auto trailing = good;
  // Here the stream is complete and one byte is left over, which has to count as damage too.
  trailing.push_back(0);
  auto flipped = good;
  flipped[0] ^= 0xFF;
  const std::vector<unsigned char> cases[] = {
      {}, truncated, trailing, flipped, bytes_of("plain text, not Brotli")};
  for (const auto& stream : cases) EXPECT_EQ(platform::decompress_asset(stream), std::nullopt);
}

// --- serving ------------------------------------------------------------------------------

constexpr std::string_view k_start = "<!DOCTYPE html>\r\n<title>start</title>\r\n";

// Has one key for each way of being served. "/broken.html" and "/broken/index.html" belong
// together: the first cannot be decoded, so a request for "/broken" shows whether the search goes
// on to the second. The fixture is returned before any table is made, so no view is left pointing
// at a moved object.
fixture_table serving_fixture() {
  auto broken = brotli("<!DOCTYPE html>broken file");
  // Half a stream cannot reach its end. It is added with stream(), because file() would compress
  // these bytes again into something valid.
  broken.resize(broken.size() / 2);
  fixture_table fixture;
  fixture.file("/index.html", k_start)
      .file("/about.html", "<!doctype html><p>about")
      .file("/docs/index.html", "<html><p>docs")
      .file("/logo.webp", text_of(webp_header()) + "pixels")
      .file("/app.css", "body{}")
      .file("/sub/page.txt", "plain page")
      .file("/b", "bee")
      .file("/icon.svg", "<!-- logo --><svg/>")
      .stream("/broken.html", broken)
      .file("/broken/index.html", "<html> the folder's page");
  return fixture;
}

void expect_headers(const platform::asset_response& r, std::string_view window_origin) {
  using header = std::pair<std::string, std::string>;
  // Comparing whole vectors fixes the number and the order of the headers as well as their values.
  EXPECT_EQ(r.headers,
            (std::vector<header>{{"Content-Type", r.content_type},
                                 {"Access-Control-Allow-Origin", std::string(window_origin)}}));
  for (const auto& [name, value] : r.headers) {
    EXPECT_NE(name, "Content-Security-Policy");
  }
}

TEST(serve_asset, answers_with_the_file_or_a_fallback) {
  auto fixture = serving_fixture();
  const auto table = fixture.table();
  struct serve_case {
    std::string_view url;
    // The key whose content must come back, which differs from the path in the URL whenever a
    // fallback or a clean-up step was needed.
    std::string_view served_key;
    std::string_view type;
  };
  // With no exact match, ".html" is added, then "/index.html", then the start page answers:
  // "/about" gives "/about.html" and "/docs" gives "/docs/index.html". Even a miss has status 200.
  const serve_case cases[] = {
      {"kasbelo://localhost", "/index.html", "text/html"},
      {"kasbelo://localhost/", "/index.html", "text/html"},
      {"kasbelo://localhost/index.html/", "/index.html", "text/html"},
      {"kasbelo://localhost//", "/index.html", "text/html"},  // the empty request path
      {"kasbelo://localhost//index.html", "/index.html", "text/html"},
      {"kasbelo://localhost/ind%65x.html", "/index.html", "text/html"},
      {"kasbelo://localhost/index", "/index.html", "text/html"},
      {"kasbelo://localhost/about", "/about.html", "text/html"},
      {"kasbelo://localhost/docs", "/docs/index.html", "text/html"},
      {"kasbelo://localhost/docs/", "/docs/index.html", "text/html"},
      {"kasbelo://localhost/logo.webp", "/logo.webp", "image/webp"},
      {"kasbelo://localhost/logo.webp?v=2#top", "/logo.webp", "image/webp"},
      {"kasbelo://localhost/logo.webp#a?b", "/logo.webp", "image/webp"},
      {"kasbelo://localhost/app.css", "/app.css", "text/css"},
      {"kasbelo://localhost/icon.svg", "/icon.svg", "image/svg+xml"},
      {"kasbelo://localhost/sub\\page.txt", "/sub/page.txt", "text/plain"},
      {"kasbelo://localhost/sub%5Cpage.txt", "/sub/page.txt", "text/plain"},
      {"kasbelo://localhost/sub//./page.txt", "/sub/page.txt", "text/plain"},
      // A missing file is answered with the start page, typed by its body.
      {"kasbelo://localhost/app.js", "/index.html", "text/html"},
      {"kasbelo://localhost/missing.json", "/index.html", "text/html"},
      // ".." is not resolved: "/a/../b" is not "/b".
      {"kasbelo://localhost/a/../b", "/index.html", "text/html"},
      {"kasbelo://localhost/b", "/b", "text/html"},
      // A corrupt stream counts as absent and the next fallback answers.
      {"kasbelo://localhost/broken", "/broken/index.html", "text/html"},
      {"kasbelo://localhost/broken.html", "/index.html", "text/html"},
      {"https://kasbelo.dz/logo.webp", "/index.html", "text/html"},
  };
  for (const serve_case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto response = serve_asset(table, c.url, k_origin, k_origin);
    EXPECT_EQ(response.status, 200);
    // lookup returns an optional, so a served_key missing from the table can never equal a body
    // and fails the case. Pages compare equal byte for byte because valid UTF-8 is left as it is.
    EXPECT_EQ(response.body, table.lookup(c.served_key));
    EXPECT_EQ(response.content_type, c.type);
    expect_headers(response, k_origin);
  }
}

TEST(serve_asset, html_bodies_are_valid_utf8_and_others_are_bytes) {
  // The lone FF becomes one U+FFFD, C3 A9 is a sound "é" and stays, and the unfinished E2 82 at
  // the end becomes one more.
  const std::string_view damaged = "<html>\xFF caf\xC3\xA9 \xE2\x82";
  fixture_table fixture;
  // Both names store the same bytes, so any difference between the two answers comes from the key
  // that matched.
  fixture.file("/index.html", k_start).file("/bad.html", damaged).file("/bad.bin", damaged);
  const auto table = fixture.table();
  const std::string fffd(k_fffd);
  EXPECT_EQ(text_of(serve_asset(table, "kasbelo://localhost/bad.html", k_origin, k_origin).body),
            "<html>" + fffd + " caf\xC3\xA9 " + fffd);
  // Reached through the ".html" fallback, the key that matched decides.
  EXPECT_EQ(text_of(serve_asset(table, "kasbelo://localhost/bad", k_origin, k_origin).body),
            "<html>" + fffd + " caf\xC3\xA9 " + fffd);
  EXPECT_EQ(text_of(serve_asset(table, "kasbelo://localhost/bad.bin", k_origin, k_origin).body),
            damaged);
}

TEST(serve_asset, without_a_start_page_a_miss_is_a_500_naming_the_path) {
  fixture_table fixture;
  fixture.file("/logo.webp", text_of(webp_header()));
  const auto table = fixture.table();
  // Unlike k_origin on purpose: only then can the header check tell that the window's origin is
  // sent, not the one the URL is measured against.
  const std::string_view window = "http://kasbelo.localhost";
  const auto response =
      serve_asset(table, "kasbelo://localhost/no/such%20file.js?x#y", k_origin, window);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  // The message holds the request path after clean-up: "%20" is decoded to a space and "?x#y" is
  // gone.
  EXPECT_NE(text_of(response.body).find("no/such file.js"), std::string::npos)
      << text_of(response.body);
  expect_headers(response, window);

  // For the root the path is already "index.html", so that is the name the error gives even with
  // an empty table.
  const auto root =
      serve_asset(platform::asset_table{}, "kasbelo://localhost/", k_origin, k_origin);
  EXPECT_EQ(root.status, 500);
  EXPECT_NE(text_of(root.body).find("index.html"), std::string::npos);

  // The entries that exist are still served.
  EXPECT_EQ(serve_asset(table, "kasbelo://localhost/logo.webp", k_origin, window).status, 200);
}

}  // namespace
