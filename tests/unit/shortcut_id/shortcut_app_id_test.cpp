// SPDX-License-Identifier: MIT
// The installer's shortcuts carry the program's AppUserModelID in the link file itself.
#include "shortcut_app_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using kasbelo::shortcut::app_user_model_id;
using kasbelo::shortcut::with_app_user_model_id;

void put_u32(bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u16(bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append(bytes& out, const bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} and another format's id, as GUIDs are stored.
const bytes app_user_model_fmtid = {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                    0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
const bytes other_fmtid = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                           0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};

// A string property as [MS-PROPSTORE] serializes one of an integer-named storage.
bytes string_value(std::uint32_t pid, const std::u16string& text) {
  bytes typed;
  put_u16(typed, 0x1F);
  put_u16(typed, 0);
  put_u32(typed, static_cast<std::uint32_t>(text.size() + 1));
  for (char16_t c : text) put_u16(typed, c);
  put_u16(typed, 0);
  while (typed.size() % 4) typed.push_back(0);
  bytes v;
  put_u32(v, static_cast<std::uint32_t>(9 + typed.size()));
  put_u32(v, pid);
  v.push_back(0);
  append(v, typed);
  return v;
}

bytes storage(const bytes& fmtid, const std::vector<bytes>& values) {
  bytes s;
  put_u32(s, 0);
  put_u32(s, 0x53505331);
  append(s, fmtid);
  for (const auto& v : values) append(s, v);
  put_u32(s, 0);
  const auto size = static_cast<std::uint32_t>(s.size());
  for (int i = 0; i < 4; ++i) s[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return s;
}

bytes property_block(const std::vector<bytes>& storages) {
  bytes inside;
  for (const auto& s : storages) append(inside, s);
  put_u32(inside, 0);
  bytes block;
  put_u32(block, static_cast<std::uint32_t>(8 + inside.size()));
  put_u32(block, 0xA0000009);
  append(block, inside);
  return block;
}

// A shortcut as Windows writes one: header, an ID list, link info, a Unicode icon location,
// the extra blocks given, then the terminal block.
bytes shortcut(const std::vector<bytes>& extra_blocks = {}) {
  bytes link;
  put_u32(link, 0x4C);
  append(link, {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x46});
  put_u32(link, 0x1 | 0x2 | 0x40 | 0x80);  // ID list, link info, icon location, Unicode
  link.resize(0x4C, 0);
  put_u16(link, 6);  // an ID list of one item and its terminator
  append(link, {0x04, 0x00, 0xAA, 0xBB, 0x00, 0x00});
  put_u32(link, 12);  // a link info of nothing much
  append(link, bytes(8, 0x11));
  const std::u16string icon = u"C:\\K\\Kasbelo.exe";
  put_u16(link, static_cast<std::uint16_t>(icon.size()));
  for (char16_t c : icon) put_u16(link, c);
  for (const auto& b : extra_blocks) append(link, b);
  put_u32(link, 0);
  return link;
}

// A block a shortcut may carry besides the property store (a console block's size and
// signature with made-up contents).
bytes other_block() {
  bytes b;
  put_u32(b, 16);
  put_u32(b, 0xA0000002);
  append(b, bytes(8, 0x22));
  return b;
}

TEST(with_app_user_model_id, adds_a_property_store_before_the_terminal_block) {
  const bytes before = shortcut({other_block()});
  const auto after = with_app_user_model_id(before, "dz.kasbelo.store");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(app_user_model_id(*after), "dz.kasbelo.store");
  EXPECT_EQ(app_user_model_id(before), std::nullopt);
  // Everything up to the terminal block stays, then the new block, then the terminal block.
  const bytes expected_block =
      property_block({storage(app_user_model_fmtid, {string_value(5, u"dz.kasbelo.store")})});
  bytes expected(before.begin(), before.end() - 4);
  append(expected, expected_block);
  put_u32(expected, 0);
  EXPECT_EQ(*after, expected);
  // Set again, it is the same file.
  EXPECT_EQ(with_app_user_model_id(*after, "dz.kasbelo.store"), after);
}

// What Wine 8's IShellLinkW + IPersistFile::Save wrote for C:\windows\notepad.exe after an
// IPropertyStore::SetValue of the id that returned S_OK: link info, no property store.
const bytes wine_made = {
    0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x46, 0x82, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x45, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1C, 0x00,
    0x00, 0x00, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0x11,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x43, 0x10, 0x00, 0x00, 0x00,
    0x00, 0x43, 0x3A, 0x5C, 0x77, 0x69, 0x6E, 0x64, 0x6F, 0x77, 0x73, 0x5C, 0x6E, 0x6F, 0x74,
    0x65, 0x70, 0x61, 0x64, 0x2E, 0x65, 0x78, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(with_app_user_model_id, gives_a_shortcut_wine_made_the_id) {
  ASSERT_EQ(app_user_model_id(wine_made), std::nullopt);
  const auto after = with_app_user_model_id(wine_made, "dz.kasbelo.store");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(app_user_model_id(*after), "dz.kasbelo.store");
  EXPECT_TRUE(std::equal(wine_made.begin(), wine_made.end() - 4, after->begin()));
}

TEST(with_app_user_model_id, keeps_the_other_properties_of_a_store_the_link_has) {
  const bytes others = storage(other_fmtid, {string_value(2, u"C:\\K")});
  const bytes before =
      shortcut({property_block({others, storage(app_user_model_fmtid, {string_value(5, u"old.id"),
                                                                       string_value(9, u"kept")})}),
                other_block()});
  const auto after = with_app_user_model_id(before, "dz.kasbelo.store");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(app_user_model_id(*after), "dz.kasbelo.store");
  const bytes expected_block = property_block(
      {others, storage(app_user_model_fmtid,
                       {string_value(9, u"kept"), string_value(5, u"dz.kasbelo.store")})});
  bytes expected = shortcut({expected_block, other_block()});
  EXPECT_EQ(*after, expected);
}

TEST(with_app_user_model_id, refuses_what_it_cannot_read_or_write) {
  const bytes good = shortcut();
  bytes wrong_class = good;
  wrong_class[4] ^= 0xFF;
  bytes cut = good;
  cut.resize(cut.size() - 3);  // the terminal block is gone
  bytes overlong = shortcut({other_block()});
  overlong[overlong.size() - 20] = 0xFF;  // a block running past the end of the file
  const struct {
    const char* what;
    bytes link;
    std::string id;
  } cases[] = {
      {"empty", {}, "dz.kasbelo.store"},
      {"another kind of file", wrong_class, "dz.kasbelo.store"},
      {"cut short", cut, "dz.kasbelo.store"},
      {"a block too long", overlong, "dz.kasbelo.store"},
      {"an id that is not ASCII", good, "dz.kasbélo"},
      {"no id", good, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_app_user_model_id(c.link, c.id), std::nullopt) << c.what;
    EXPECT_EQ(app_user_model_id(c.link), std::nullopt) << c.what;
  }
}

}  // namespace
