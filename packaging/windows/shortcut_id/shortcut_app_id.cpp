// SPDX-License-Identifier: MIT
#include "shortcut_app_id.h"

#include <algorithm>
#include <array>

namespace kasbelo::shortcut {

namespace {

using bytes = std::vector<std::uint8_t>;
using guid_bytes = std::array<std::uint8_t, 16>;

// https://learn.microsoft.com/openspecs/windows_protocols/ms-shllink/ 2.1 ShellLinkHeader
constexpr std::uint32_t header_size = 0x4C;
// {00021401-0000-0000-C000-000000000046}, as the header stores it.
constexpr guid_bytes link_clsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::size_t flags_offset = 20;
enum link_flag : std::uint32_t {
  has_target_id_list = 0x1,
  has_link_info = 0x2,
  has_name = 0x4,
  has_relative_path = 0x8,
  has_working_dir = 0x10,
  has_arguments = 0x20,
  has_icon_location = 0x40,
  is_unicode = 0x80,
};
// 2.5.7 PropertyStoreDataBlock
constexpr std::uint32_t property_store_signature = 0xA0000009;
// [MS-PROPSTORE] 2.2: Serialized Property Storage, "1SPS".
constexpr std::uint32_t storage_version = 0x53505331;
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, System.AppUserModel.*, as a GUID is stored.
constexpr guid_bytes app_user_model_fmtid = {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                             0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
constexpr std::uint32_t app_user_model_id_pid = 5;
// [MS-OLEPS] 2.15 TypedPropertyValue: a null-terminated UTF-16 string.
constexpr std::uint16_t vt_lpwstr = 0x001F;

// Little-endian reads that fail outside the bytes.
struct reader {
  std::span<const std::uint8_t> data;
  std::optional<std::uint32_t> u32(std::size_t at) const {
    if (at > data.size() || data.size() - at < 4) return std::nullopt;
    return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
           std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24;
  }
  std::optional<std::uint16_t> u16(std::size_t at) const {
    if (at > data.size() || data.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
  }
  bool has(std::size_t at, std::size_t size) const {
    return at <= data.size() && data.size() - at >= size;
  }
};

void put_u32(bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u16(bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void set_u32(bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where a link's parts are: its ExtraData's property store block (if any) and terminal block.
struct layout {
  std::optional<std::size_t> store_at;  // the PropertyStoreDataBlock
  std::size_t store_size = 0;
  std::size_t terminal_at = 0;  // the TerminalBlock (BlockSize below 4)
};

// 2 (ShellLinkHeader), 2.2 LinkTargetIDList, 2.3 LinkInfo, 2.4 StringData, 2.5 ExtraData.
std::optional<layout> layout_of(std::span<const std::uint8_t> link) {
  const reader r{link};
  if (r.u32(0) != header_size || !r.has(0, header_size) ||
      !std::equal(link_clsid.begin(), link_clsid.end(), link.begin() + 4)) {
    return std::nullopt;
  }
  const std::uint32_t flags = *r.u32(flags_offset);
  std::size_t at = header_size;
  if (flags & has_target_id_list) {
    const auto size = r.u16(at);
    if (!size) return std::nullopt;
    at += 2 + *size;
  }
  if (flags & has_link_info) {
    const auto size = r.u32(at);
    if (!size || *size < 4) return std::nullopt;
    at += *size;
  }
  for (std::uint32_t text :
       {has_name, has_relative_path, has_working_dir, has_arguments, has_icon_location}) {
    if (!(flags & text)) continue;
    const auto count = r.u16(at);
    if (!count) return std::nullopt;
    at += 2 + std::size_t{*count} * ((flags & is_unicode) ? 2 : 1);
  }
  layout found;
  while (true) {
    const auto size = r.u32(at);
    if (!size) return std::nullopt;
    if (*size < 4) {
      found.terminal_at = at;
      return found;
    }
    if (*size < 8 || !r.has(at, *size)) return std::nullopt;
    if (r.u32(at + 4) == property_store_signature && !found.store_at) {
      found.store_at = at;
      found.store_size = *size;
    }
    at += *size;
  }
}

// One Serialized Property Storage of a store, as its bytes.
struct storage {
  guid_bytes fmtid{};
  bytes raw;  // the whole storage, size field included
};

// The storages of a property store block's PropertyStore, up to its terminating zero size.
std::optional<std::vector<storage>> storages_of(std::span<const std::uint8_t> store) {
  const reader r{store};
  std::vector<storage> out;
  std::size_t at = 0;
  while (true) {
    const auto size = r.u32(at);
    if (!size) return std::nullopt;
    if (*size == 0) return out;
    if (*size < 24 || !r.has(at, *size) || r.u32(at + 4) != storage_version) return std::nullopt;
    storage s;
    std::copy_n(store.begin() + static_cast<std::ptrdiff_t>(at + 8), 16, s.fmtid.begin());
    s.raw.assign(store.begin() + static_cast<std::ptrdiff_t>(at),
                 store.begin() + static_cast<std::ptrdiff_t>(at + *size));
    out.push_back(std::move(s));
    at += *size;
  }
}

// [MS-PROPSTORE] 2.3.2 Serialized Property Value (Integer Name): the values of an integer-named
// storage, each as (id, whole value bytes), up to the terminating zero size.
std::optional<std::vector<std::pair<std::uint32_t, bytes>>> values_of(const storage& s) {
  const reader r{s.raw};
  std::vector<std::pair<std::uint32_t, bytes>> out;
  std::size_t at = 24;
  while (true) {
    const auto size = r.u32(at);
    if (!size) return std::nullopt;
    if (*size == 0) return out;
    if (*size < 9 || !r.has(at, *size)) return std::nullopt;
    out.emplace_back(*r.u32(at + 4),
                     bytes(s.raw.begin() + static_cast<std::ptrdiff_t>(at),
                           s.raw.begin() + static_cast<std::ptrdiff_t>(at + *size)));
    at += *size;
  }
}

// The value `pid` = the string `text`, as an integer-named serialized property value.
bytes string_value(std::uint32_t pid, std::string_view text) {
  bytes typed;
  put_u16(typed, vt_lpwstr);
  put_u16(typed, 0);  // padding
  // UnicodeString: the character count with the terminating null, then the characters, padded
  // to a multiple of 4 bytes.
  put_u32(typed, static_cast<std::uint32_t>(text.size() + 1));
  for (char c : text) put_u16(typed, static_cast<std::uint8_t>(c));
  put_u16(typed, 0);
  while (typed.size() % 4 != 0) typed.push_back(0);
  bytes value;
  put_u32(value, static_cast<std::uint32_t>(4 + 4 + 1 + typed.size()));
  put_u32(value, pid);
  value.push_back(0);  // reserved
  value.insert(value.end(), typed.begin(), typed.end());
  return value;
}

// A storage of `fmtid` holding `values` in order.
bytes storage_bytes(const guid_bytes& fmtid,
                    const std::vector<std::pair<std::uint32_t, bytes>>& values) {
  bytes out;
  put_u32(out, 0);  // its size, set below
  put_u32(out, storage_version);
  out.insert(out.end(), fmtid.begin(), fmtid.end());
  for (const auto& [pid, value] : values) out.insert(out.end(), value.begin(), value.end());
  put_u32(out, 0);  // no more values
  set_u32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\0'; });
}

}  // namespace

std::optional<std::vector<std::uint8_t>> with_app_user_model_id(std::span<const std::uint8_t> link,
                                                                std::string_view id) {
  if (id.empty() || !is_ascii(id)) return std::nullopt;
  const auto parts = layout_of(link);
  if (!parts) return std::nullopt;

  std::vector<storage> storages;
  if (parts->store_at) {
    auto found = storages_of(link.subspan(*parts->store_at + 8, parts->store_size - 8));
    if (!found) return std::nullopt;
    storages = std::move(*found);
  }
  // Our property goes into the storage of its format, replacing an id set before.
  auto ours = std::find_if(storages.begin(), storages.end(),
                           [](const storage& s) { return s.fmtid == app_user_model_fmtid; });
  std::vector<std::pair<std::uint32_t, bytes>> values;
  if (ours != storages.end()) {
    auto kept = values_of(*ours);
    if (!kept) return std::nullopt;
    std::erase_if(*kept, [](const auto& v) { return v.first == app_user_model_id_pid; });
    values = std::move(*kept);
  }
  values.emplace_back(app_user_model_id_pid, string_value(app_user_model_id_pid, id));
  const bytes rebuilt = storage_bytes(app_user_model_fmtid, values);

  bytes block;
  put_u32(block, 0);  // its size, set below
  put_u32(block, property_store_signature);
  bool placed = false;
  for (const storage& s : storages) {
    if (s.fmtid == app_user_model_fmtid && !placed) {
      block.insert(block.end(), rebuilt.begin(), rebuilt.end());
      placed = true;
    } else if (s.fmtid != app_user_model_fmtid) {
      block.insert(block.end(), s.raw.begin(), s.raw.end());
    }
  }
  if (!placed) block.insert(block.end(), rebuilt.begin(), rebuilt.end());
  put_u32(block, 0);  // no more storages
  set_u32(block, 0, static_cast<std::uint32_t>(block.size()));

  // The new block takes the old one's place, or goes just before the terminal block.
  const std::size_t from = parts->store_at.value_or(parts->terminal_at);
  const std::size_t to = parts->store_at ? from + parts->store_size : from;
  bytes out(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(from));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), link.begin() + static_cast<std::ptrdiff_t>(to), link.end());
  return out;
}

std::optional<std::string> app_user_model_id(std::span<const std::uint8_t> link) {
  const auto parts = layout_of(link);
  if (!parts || !parts->store_at) return std::nullopt;
  const auto storages = storages_of(link.subspan(*parts->store_at + 8, parts->store_size - 8));
  if (!storages) return std::nullopt;
  for (const storage& s : *storages) {
    if (s.fmtid != app_user_model_fmtid) continue;
    const auto values = values_of(s);
    if (!values) return std::nullopt;
    for (const auto& [pid, value] : *values) {
      const reader r{value};
      if (pid != app_user_model_id_pid || r.u16(9) != vt_lpwstr) continue;
      const auto count = r.u32(13);
      if (!count || *count == 0 || !r.has(17, std::size_t{*count} * 2)) return std::nullopt;
      std::string text;
      for (std::uint32_t i = 0; i + 1 < *count; ++i) {
        const std::uint16_t c = *r.u16(17 + 2 * std::size_t{i});
        if (c >= 0x80) return std::nullopt;
        text.push_back(static_cast<char>(c));
      }
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace kasbelo::shortcut
