// SPDX-License-Identifier: MIT
#include "platform/activation_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

// Checks the payload a second launch hands to the running copy, a working directory followed by
// arguments, in both directions. Decoding is driven by a case table covering the current kind,
// 1543, and the older one, 1542; encoding is checked from UTF-16 and from raw bytes, and one
// payload is decoded again to show that the two sides agree. Ill-formed text must come out as
// U+FFFD rather than fail, and this constant holds that character's three UTF-8 bytes.
const std::string fffd = "\xEF\xBF\xBD";

// The name becomes part of the generated test's name, so it must be unique and use just letters,
// digits and underscores.
struct decode_case {
  const char* name;
  std::uint64_t kind;
  std::string bytes;
  std::string working_directory;
  std::vector<std::string> arguments;
};

class decode_test : public ::testing::TestWithParam<decode_case> {};

TEST_P(decode_test, gives_directory_and_arguments) {
  const auto& c = GetParam();
  auto decoded = decode_activation_payload(c.kind, c.bytes.data(), c.bytes.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->working_directory, c.working_directory);
  EXPECT_EQ(decoded->arguments, c.arguments);
}

// Kind 1543 splits at each NUL: "\0\0a\0" gives an empty directory, then "", "a" and "". Kind 1542
// splits at '|' and stops at the first NUL, so what follows it is dropped. Literals with a NUL
// inside need the s suffix, since conversion from a plain literal would stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    payloads, decode_test,
    ::testing::Values(
        decode_case{"directory_then_arguments", 1543, "C:\\W\0prog\0-x"s, "C:\\W", {"prog", "-x"}},
        decode_case{"trailing_nul_is_an_empty_argument", 1543, "C:\\W\0"s, "C:\\W", {""}},
        decode_case{"empty_fields_are_kept", 1543, "\0\0a\0"s, "", {"", "a", ""}},
        decode_case{"no_separator_means_no_arguments", 1543, "C:\\W", "C:\\W", {}},
        decode_case{"empty_payload", 1543, "", "", {}},
        decode_case{"pipe_is_plain_text_in_the_new_form", 1543, "a|b\0c|d"s, "a|b", {"c|d"}},
        decode_case{"older_form_ends_at_its_nul",
                    1542,
                    "C:\\W|prog|-x\0junk|more\0"s,
                    "C:\\W",
                    {"prog", "-x"}},
        decode_case{
            "older_form_without_nul_ends_at_the_size", 1542, "C:\\W|prog", "C:\\W", {"prog"}},
        decode_case{"older_form_trailing_pipe", 1542, "C:\\W|", "C:\\W", {""}},
        decode_case{"older_form_empty_before_nul", 1542, "\0C:\\W|x"s, "", {}},
        decode_case{"non_ascii",
                    1543,
                    "C:\\Users\\\xD9\x85\xD8\xB1\xD9\x8A\xD9\x85\0\xE2\x82\xAC\0\xF0\x9F\x98\x80"s,
                    "C:\\Users\\\xD9\x85\xD8\xB1\xD9\x8A\xD9\x85",
                    {"\xE2\x82\xAC", "\xF0\x9F\x98\x80"}},
        // Each ill-formed subsequence becomes one U+FFFD, and never swallows the separator or
        // the ASCII byte that broke it.
        decode_case{"truncated_sequence_before_separator",
                    1543,
                    "dir\xE2\x82\0arg"s,
                    "dir" + fffd,
                    {"arg"}},
        decode_case{"truncated_sequence_at_the_end", 1543, "d\0a\xF0\x9F"s, "d", {"a" + fffd}},
        decode_case{"lead_byte_then_ascii", 1543, "\xC3(", fffd + "(", {}},
        decode_case{
            "overlong_and_stray_bytes", 1543, "\xC0\xAF\x80\xFF", fffd + fffd + fffd + fffd, {}},
        decode_case{"encoded_surrogate", 1543, "\xED\xA0\x80", fffd + fffd + fffd, {}},
        decode_case{
            "above_the_last_code_point", 1543, "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, {}},
        decode_case{"older_form_invalid_before_pipe", 1542, "a\xF0|b", "a" + fffd, {"b"}}),
    [](const ::testing::TestParamInfo<decode_case>& p) { return std::string(p.param.name); });

// The size of 12 is deliberately not zero: with a null pointer it must be ignored, not used to
// read memory.
TEST(activation_payload, a_null_pointer_reads_as_an_empty_payload) {
  for (std::uint64_t kind : {activation_kind, legacy_activation_kind}) {
    auto decoded = decode_activation_payload(kind, nullptr, 12);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, activation_request{});
  }
}

TEST(activation_payload, other_kinds_are_answered_with_1_and_carry_nothing) {
  const std::string bytes = "C:\\W\0prog"s;
  // The last value has 1543 in its low 32 bits, so a kind cut down to 32 bits would be taken for
  // the known one.
  for (std::uint64_t kind : {std::uint64_t{1544}, std::uint64_t{0}, std::uint64_t{1541},
                             (std::uint64_t{1} << 32) | 1543}) {
    auto reply = answer_copy_data(kind, bytes.data(), bytes.size());
    EXPECT_EQ(reply.answer, 1) << kind;
    EXPECT_FALSE(reply.request.has_value()) << kind;
  }
  // The same bytes under a known kind get the same answer of 1, so the answer alone does not tell
  // whether a request was carried.
  auto reply = answer_copy_data(1543, bytes.data(), bytes.size());
  EXPECT_EQ(reply.answer, 1);
  ASSERT_TRUE(reply.request.has_value());
  EXPECT_EQ(reply.request->arguments, std::vector<std::string>{"prog"});
}

// Four bytes of directory, a NUL, four of "prog", a NUL and two of "-x" make twelve. The NUL
// separates fields and does not end the last one.
TEST(activation_payload, encodes_the_twelve_bytes_of_a_windows_launch) {
  const std::u16string args[] = {u"prog", u"-x"};
  const std::string payload = encode_activation_payload(u"C:\\W", args);
  EXPECT_EQ(payload, "C:\\W\0prog\0-x"s);
  EXPECT_EQ(payload.size(), 12u);
}

TEST(activation_payload, encodes_utf16_with_unpaired_surrogates_replaced) {
  const std::u16string args[] = {
      u"C:\\prog.exe",
      u"\u0645\u0644\u0641 \U0001F600",                    // Arabic and a pair of surrogates
      std::u16string{u'a', char16_t(0xD800), u'b'},        // high surrogate alone
      std::u16string{char16_t(0xDC00), char16_t(0xD83D)},  // low alone, then high at the end
      u"",
  };
  const std::string payload = encode_activation_payload(u"C:\\\u00C9t\u00E9", args);
  // Five arguments mean five separators, and the final NUL stands before the empty last argument.
  // The low surrogate followed by a high one is in the wrong order, so the two are no pair and
  // each becomes its own U+FFFD.
  EXPECT_EQ(payload,
            "C:\\\xC3\x89t\xC3\xA9\0C:\\prog.exe\0\xD9\x85\xD9\x84\xD9\x81 \xF0\x9F\x98\x80\0a"s +
                fffd + "b\0"s + fffd + fffd + "\0"s);

  auto decoded = decode_activation_payload(activation_kind, payload.data(), payload.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->working_directory, "C:\\\xC3\x89t\xC3\xA9");
  // The empty last argument must survive the trip, or the count would be four.
  ASSERT_EQ(decoded->arguments.size(), 5u);
  EXPECT_EQ(decoded->arguments[0], "C:\\prog.exe");
  EXPECT_EQ(decoded->arguments[2], "a" + fffd + "b");
  EXPECT_EQ(decoded->arguments[4], "");
}

// The two bytes E2 82 begin a three-byte character that never ends, so together they give one
// U+FFFD; the lone FF gives one of its own.
TEST(activation_payload, encodes_utf8_with_ill_formed_bytes_replaced) {
  // Linux hands a program whatever bytes its arguments hold.
  const std::string args[] = {"/usr/bin/kasbelo", "\xD9\x85\xFF", ""};
  const std::string payload = encode_activation_payload("/home/m\xE2\x82", args);
  EXPECT_EQ(payload, "/home/m" + fffd + "\0/usr/bin/kasbelo\0\xD9\x85"s + fffd + "\0"s);
}

TEST(activation_payload, utf16_round_trip_through_utf8) {
  // U+1F600 is two units in UTF-16 and four bytes in UTF-8, so the trip covers surrogate pairs as
  // well as plain units.
  const std::u16string text = u"C:\\\u0645\U0001F600x";
  EXPECT_EQ(utf16_from_utf8(utf8_from_utf16_lossy(text)), text);
  EXPECT_EQ(utf16_from_utf8("a\xFF"), std::u16string(u"a\uFFFD"));
}

}  // namespace
}  // namespace platform
