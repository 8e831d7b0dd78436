// SPDX-License-Identifier: MIT
#include "text.h"

#include <cstdio>

#include "win32_handle.h"

namespace platform::win32 {

std::wstring to_utf16(std::string_view text) {
  // Windows rejects a length of zero, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With no output buffer this call only measures; the explicit size means no terminator is needed
  // or counted.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string describe_error(DWORD code) {
  unique_local<wchar_t> buffer;
  // No arguments are supplied, so inserts such as %1 must stay as plain text.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  // A failed lookup gives an empty view, which becomes "unknown error" below.
  std::wstring_view words(buffer ? buffer.get() : L"", buffer ? length : 0);
  // "Access is denied.\r\n" is cut to "Access is denied", so the code can follow on the same line.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.remove_suffix(1);
  }
  std::string out = words.empty() ? std::string("unknown error") : to_utf8(words);
  // " (0x80070002)" takes 13 characters and a terminator, which fits in 16.
  char number[16];
  std::snprintf(number, sizeof number, " (0x%08lX)", static_cast<unsigned long>(code));
  return out + number;
}

// The code is read before describe_error runs, whose own Windows calls could overwrite it.
std::string describe_last_error() { return describe_error(GetLastError()); }

error error_from(std::string_view what, HRESULT status) {
  return error{std::string(what) + ": " + describe_error(static_cast<DWORD>(status))};
}

}  // namespace platform::win32
