// SPDX-License-Identifier: MIT
#include "platform/activation_payload.h"

namespace platform {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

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

// https://encoding.spec.whatwg.org/#utf-8-decoder, calling `emit` with each code point.
template <class Emit>
void decode_utf8(std::string_view bytes, Emit emit) {
  char32_t code_point = 0;
  int bytes_needed = 0, bytes_seen = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (bytes_needed == 0) {
      if (byte <= 0x7F) {
        emit(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;  // no overlong forms
        if (byte == 0xED) upper = 0x9F;  // no surrogates
        bytes_needed = 2;
        code_point = byte & 0xF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
        bytes_needed = 3;
        code_point = byte & 0x7;
      } else {
        emit(replacement_character);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence so far is one error; the byte that broke it starts afresh.
      code_point = 0;
      bytes_needed = bytes_seen = 0;
      lower = 0x80;
      upper = 0xBF;
      emit(replacement_character);
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++bytes_seen == bytes_needed) {
      emit(code_point);
      code_point = 0;
      bytes_needed = bytes_seen = 0;
    }
  }
  if (bytes_needed != 0) emit(replacement_character);
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  decode_utf8(bytes, [&](char32_t cp) { append_utf8(out, cp); });
}

// Splits repaired text at every `separator`: the first field is the working
// directory, the rest are the arguments.
activation_request split_fields(std::string_view text, char separator) {
  activation_request request;
  std::size_t at = text.find(separator);
  request.working_directory = std::string(text.substr(0, at));
  while (at != std::string_view::npos) {
    const std::size_t start = at + 1;
    at = text.find(separator, start);
    request.arguments.emplace_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
  }
  return request;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

std::string utf8_from_utf16_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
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
  std::u16string out;
  out.reserve(text.size());
  decode_utf8(text, [&](char32_t cp) {
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  });
  return out;
}

std::string encode_activation_payload(std::string_view working_directory,
                                      std::span<const std::string> arguments) {
  std::string payload = utf8_lossy(working_directory);
  for (const auto& argument : arguments) {
    payload += '\0';
    append_utf8_lossy(payload, argument);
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
  std::string_view bytes = data ? std::string_view(static_cast<const char*>(data), size) : "";
  if (kind == legacy_activation_kind) {
    // The older form is a NUL-terminated text: whatever follows the NUL is not part of it.
    bytes = bytes.substr(0, bytes.find('\0'));
    return split_fields(utf8_lossy(bytes), '|');
  }
  return split_fields(utf8_lossy(bytes), '\0');
}

copy_data_reply answer_copy_data(std::uint64_t kind, const void* data, std::size_t size) {
  return copy_data_reply{1, decode_activation_payload(kind, data, size)};
}

}  // namespace platform
