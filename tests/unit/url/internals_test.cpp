// SPDX-License-Identifier: MIT
// Pieces behind the public header whose faults the URL-level data would hide or blur.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host.h"
#include "punycode.h"

namespace {

using url::detail::punycode_decode;
using url::detail::punycode_encode;

// Samples of RFC 3492 section 7.1, in both directions.
TEST(punycode, rfc_3492_samples) {
  const struct {
    std::u32string text;
    const char* encoded;
  } cases[] = {
      // (A) Arabic (Egyptian)
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639"
       U"\u0631\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      // (B) Chinese (simplified)
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      // (L) 3<nen>B<gumi><kinpachi><sensei>: basic code points before the delimiter.
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      // (S) -> $1.00 <- : all basic, so the encoding ends in the delimiter.
      {U"-> $1.00 <-", "-> $1.00 <--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    const auto encoded = punycode_encode(c.text);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, c.encoded);
    const auto decoded = punycode_decode(c.encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.text);
  }
}

TEST(punycode, rejects_what_does_not_decode) {
  for (const char* bad : {
           "9",              // a number cut short
           "-=",             // not a digit
           "a-\x80",         // basic code points must be ASCII
           "99999a",         // decodes beyond U+10FFFF
           "999999999999a",  // beyond 32 bits
       }) {
    EXPECT_FALSE(punycode_decode(bad)) << bad;
  }
  // Surrogates are not text, though Punycode can carry them.
  EXPECT_FALSE(punycode_decode(*punycode_encode(std::u32string{0xD800})));
  // A lone digit below its threshold is a whole number: "a" is 0, which inserts U+0080.
  EXPECT_EQ(punycode_decode("a"), std::u32string(U"\u0080"));
}

TEST(ipv6, parse_and_serialize) {
  const struct {
    const char* input;
    const char* serialized;  // nullptr: the parser must fail
  } cases[] = {
      {"::", "::"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},       // the longer run of zeros is compressed
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},     // equal runs: the first one
      {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},  // a single zero is not compressed
      {"::ffff:1.2.3.4", "::ffff:102:304"},
      {"ABCD::", "abcd::"},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"::1.2.3", nullptr},
      {"::1.2.3.04", nullptr},
      {"1::2::3", nullptr},
      {"12345::", nullptr},
      {":1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto address = url::detail::parse_ipv6(c.input);
    ASSERT_EQ(address.has_value(), c.serialized != nullptr);
    if (address) {
      EXPECT_EQ(url::detail::serialize_ipv6(*address), c.serialized);
    }
  }
}

}  // namespace
