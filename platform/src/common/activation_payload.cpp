// SPDX-License-Identifier: MIT
#include "platform/activation_payload.h"

#include "url/text.h"

namespace platform {

namespace {

// Stands in for each surrogate unit that has no partner.
constexpr char32_t replacement_character = 0xFFFD;

// Expects a scalar value: no check is made here for surrogates or values above 0x10FFFF, and the
// caller below passes neither. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Splits repaired text at every `separator`: the first field is the working
// directory, the rest are the arguments.
activation_request split_fields(std::string_view text, char separator) {
  activation_request request;
  std::size_t at = text.find(separator);
  // Without a separator `at` is npos, so the whole text becomes the directory and the loop adds no
  // arguments.
  request.working_directory = std::string(text.substr(0, at));
  while (at != std::string_view::npos) {
    const std::size_t start = at + 1;
    at = text.find(separator, start);
    // Empty fields are kept: a separator at the very end makes `start` equal the text's size,
    // which substr accepts, and adds one empty argument.
    request.arguments.emplace_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
  }
  return request;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) { return url::utf8_repair(bytes); }

std::string utf8_from_utf16_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The bound on `i + 1` comes before the read of the next unit, so a high surrogate at the end
    // falls through to the replacement branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, replacement_character);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  // The loop below trusts lead bytes without bounds checks, so a sequence cut short at the end
  // must be repaired first.
  const std::string repaired = url::utf8_repair(text);
  std::u16string out;
  out.reserve(repaired.size());
  for (std::size_t i = 0; i < repaired.size();) {
    // Well-formed now: the lead byte says how many continuation bytes follow.
    const auto lead = static_cast<unsigned char>(repaired[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      cp = (cp << 6) |
           (static_cast<unsigned char>(repaired[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// NUL goes between fields, not after the last, since the decoder would read a trailing one as
// another, empty argument.
std::string encode_activation_payload(std::string_view working_directory,
                                      std::span<const std::string> arguments) {
  std::string payload = url::utf8_repair(working_directory);
  for (const auto& argument : arguments) {
    payload += '\0';
    payload += url::utf8_repair(argument);
  }
  return payload;
}

std::string encode_activation_payload(std::u16string_view working_directory,
                                      std::span<const std::u16string> arguments) {
  std::string payload = utf8_from_utf16_lossy(working_directory);
  for (const auto& argument : arguments) {
    payload += '\0';
    payload += utf8_from_utf16_lossy(argument);
  }
  return payload;
}

std::optional<activation_request> decode_activation_payload(std::uint64_t kind, const void* data,
                                                            std::size_t size) {
  if (kind != activation_kind && kind != legacy_activation_kind) return std::nullopt;
  // Null data reads as empty whatever `size` says, and yields a request with an empty directory
  // rather than nullopt. The explicit size keeps NULs inside the view.
  std::string_view bytes = data ? std::string_view(static_cast<const char*>(data), size) : "";
  if (kind == legacy_activation_kind) {
    // The older form is a NUL-terminated text: whatever follows the NUL is not part of it.
    bytes = bytes.substr(0, bytes.find('\0'));
    return split_fields(utf8_lossy(bytes), '|');
  }
  return split_fields(utf8_lossy(bytes), '\0');
}

copy_data_reply answer_copy_data(std::uint64_t kind, const void* data, std::size_t size) {
  // The first member is 1 even for an unknown kind; only the empty optional tells the caller there
  // is nothing to activate.
  return copy_data_reply{1, decode_activation_payload(kind, data, size)};
}

}  // namespace platform
