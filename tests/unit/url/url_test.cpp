// SPDX-License-Identifier: MIT
// What the link policies read from a parsed URL, and inputs the shared data does not cover.
#include "url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct accessor_case {
  const char* input;
  const char* base;  // nullptr: no base
  const char* scheme;
  std::optional<const char*> host;
  const char* path;
  const char* href;
};

// The four accessors the program reads; host() tells "no host" from the empty host, which the
// API getters (and so the shared data) cannot.
TEST(url_accessors, scheme_host_path_href) {
  const accessor_case cases[] = {
      {"HTTPS://WA.ME:443/x?y#z", nullptr, "https", "wa.me", "/x", "https://wa.me/x?y#z"},
      {"https://t.me", nullptr, "https", "t.me", "/", "https://t.me/"},
      {"https://user:pass@Kasbelo.DZ:8443/a/../b", nullptr, "https", "kasbelo.dz", "/b",
       "https://user:pass@kasbelo.dz:8443/b"},
      {"https://Bücher.example/", nullptr, "https", "xn--bcher-kva.example", "/",
       "https://xn--bcher-kva.example/"},
      {"http://0x7f.1/", nullptr, "http", "127.0.0.1", "/", "http://127.0.0.1/"},
      {"http://[0:0::1]:8080/", nullptr, "http", "[::1]", "/", "http://[::1]:8080/"},
      {"mailto:Someone@Example.com", nullptr, "mailto", std::nullopt, "Someone@Example.com",
       "mailto:Someone@Example.com"},
      {"tel:+213 555", nullptr, "tel", std::nullopt, "+213 555", "tel:+213 555"},
      {"about:blank", nullptr, "about", std::nullopt, "blank", "about:blank"},
      {"blob:https://kasbelo.dz/1-2", nullptr, "blob", std::nullopt, "https://kasbelo.dz/1-2",
       "blob:https://kasbelo.dz/1-2"},
      {"file:///C:/x", nullptr, "file", "", "/C:/x", "file:///C:/x"},
      {"file://localhost/etc", nullptr, "file", "", "/etc", "file:///etc"},
      {"file://server/share", nullptr, "file", "server", "/share", "file://server/share"},
      {"sc://", nullptr, "sc", "", "", "sc://"},
      {"sc:/a", nullptr, "sc", std::nullopt, "/a", "sc:/a"},
      {"phoenix.webp", "kasbelo://localhost/index.html", "kasbelo", "localhost", "/phoenix.webp",
       "kasbelo://localhost/phoenix.webp"},
      {"/manifest.webmanifest?ping=1", "https://kasbelo.dz/?source=desktop", "https", "kasbelo.dz",
       "/manifest.webmanifest", "https://kasbelo.dz/manifest.webmanifest?ping=1"},
  };
  for (const accessor_case& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<url::url> base;
    if (c.base) {
      base = url::parse(c.base);
      ASSERT_TRUE(base);
    }
    const auto parsed = url::parse(c.input, base ? &*base : nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->scheme(), c.scheme);
    EXPECT_EQ(parsed->host().has_value(), c.host.has_value());
    if (c.host && parsed->host()) {
      EXPECT_EQ(*parsed->host(), *c.host);
    }
    EXPECT_EQ(parsed->path(), c.path);
    EXPECT_EQ(parsed->href(), c.href);
  }
}

TEST(url_accessors, components_and_getters) {
  const auto parsed = url::parse("https://us%20er:p%40ss@kasbelo.dz:8443/p?q=1#frag");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->username(), "us%20er");
  EXPECT_EQ(parsed->password(), "p%40ss");
  EXPECT_EQ(parsed->port(), 8443);
  EXPECT_EQ(parsed->port_text(), "8443");
  EXPECT_EQ(parsed->host_and_port(), "kasbelo.dz:8443");
  EXPECT_EQ(parsed->query(), "q=1");
  EXPECT_EQ(parsed->fragment(), "frag");
  EXPECT_EQ(parsed->search(), "?q=1");
  EXPECT_EQ(parsed->hash(), "#frag");
  EXPECT_EQ(parsed->origin(), "https://kasbelo.dz:8443");
  EXPECT_TRUE(parsed->is_special());
  EXPECT_FALSE(parsed->has_opaque_path());

  // An empty query or fragment is there, but the API getters show it as "".
  const auto empty = url::parse("https://kasbelo.dz/?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  const auto none = url::parse("https://kasbelo.dz/");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->query(), std::nullopt);
  EXPECT_EQ(none->fragment(), std::nullopt);
  EXPECT_EQ(none->port(), std::nullopt);
}

TEST(url_accessors, a_parsed_url_serves_as_base_for_every_shape) {
  // Bases are read back from their serialization; each shape must survive that.
  const struct {
    const char* base;
    const char* input;
    const char* href;
  } cases[] = {
      {"https://u:p@h:1/a/b?q#f", "c", "https://u:p@h:1/a/c"},
      {"https://h/a/", "", "https://h/a/"},
      {"sc:/.//p/q", "r", "sc:/.//p/r"},
      {"sc://h", "x", "sc://h/x"},
      {"sc:opaque?q", "#f", "sc:opaque?q#f"},
      {"file:///C:/dir/f", "/x", "file:///C:/x"},
      {"file://srv/share/f", "g", "file://srv/share/g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.input);
    const auto base = url::parse(c.base);
    ASSERT_TRUE(base);
    const auto parsed = url::parse(c.input, &*base);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->href(), c.href);
  }
}

// Input that is not UTF-8 reads as the Encoding Standard's decoder reads it: each ill-formed
// subsequence is one U+FFFD.
TEST(url_parse, ill_formed_utf8_becomes_replacement_characters) {
  const std::string replacement = "%EF%BF%BD";
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"/\xFF", "/" + replacement},
      {"/\xE2\x82", "/" + replacement},  // truncated sequence
      {"/\xF0\x9F\x98"
       "a",
       "/" + replacement + "a"},                                         // truncated before ASCII
      {"/\xED\xA0\x80", "/" + replacement + replacement + replacement},  // a surrogate
      {"/\xC0\xAF", "/" + replacement + replacement},                    // overlong "/"
      {"/\xE2\x82\xAC", "/%E2%82%AC"},                                   // well-formed
  };
  for (const auto& c : cases) {
    const auto parsed = url::parse("https://h" + c.path);
    ASSERT_TRUE(parsed) << c.expected;
    EXPECT_EQ(parsed->path(), c.expected);
  }
  // U+FFFD is not allowed in a domain.
  EXPECT_FALSE(
      url::parse("https://a\xFF"
                 "b/"));
}

TEST(url_parse, ports) {
  const struct {
    const char* input;
    std::optional<std::uint16_t> port;
    bool parses;
  } cases[] = {
      {"http://h:65535/", 65535, true},
      {"http://h:65536/", std::nullopt, false},
      {"http://h:99999999999999999999/", std::nullopt, false},
      {"http://h:0000000000000000080/", std::nullopt, true},  // the default port, after zeros
      {"http://h:0/", 0, true},
      {"ws://h:443/", 443, true},
      {"wss://h:443/", std::nullopt, true},
      {"sc://h:80/", 80, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = url::parse(c.input);
    ASSERT_EQ(parsed.has_value(), c.parses);
    if (parsed) {
      EXPECT_EQ(parsed->port(), c.port);
    }
  }
}

// Long input stays correct; this guards against limits in offsets and Punycode arithmetic.
TEST(url_parse, long_input) {
  std::string labels;
  for (int i = 0; i < 5000; ++i) labels += "a.";
  const auto many_labels = url::parse("https://" + labels + "com/" + std::string(100000, 'p'));
  ASSERT_TRUE(many_labels);
  EXPECT_EQ(many_labels->host()->size(), labels.size() + 3);
  EXPECT_EQ(many_labels->path().size(), 100001u);

  std::string long_label;
  for (int i = 0; i < 2000; ++i) long_label += "\xC3\xBC";  // ü
  const auto idn = url::parse("https://" + long_label + ".example/");
  ASSERT_TRUE(idn);
  EXPECT_EQ(idn->host()->substr(0, 4), "xn--");
  const auto back = url::parse(idn->href());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->href(), idn->href());
}

TEST(url_parse, equality_is_by_serialization) {
  EXPECT_EQ(*url::parse("HTTP://H:80/a/./b"), *url::parse("http://h/a/b"));
  EXPECT_FALSE(*url::parse("http://h/a") == *url::parse("http://h/a/"));
}

}  // namespace
