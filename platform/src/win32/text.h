// SPDX-License-Identifier: MIT
// UTF-8 (ours) to UTF-16 (Windows') and back, and the system's words for an error code.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "win32.h"

namespace platform::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// "<system message> (<code>)" for a Win32 error code or an HRESULT.
std::string describe_error(DWORD code);
// describe_error(GetLastError()).
std::string describe_last_error();
// What failed, then why in the system's words and the code: "<what>: <words> (0x80070002)". GTK's
// error_from (gtk_ptr.h) gives its failures the same shape.
error error_from(std::string_view what, HRESULT status);

}  // namespace platform::win32
