// SPDX-License-Identifier: MIT
// What a second launch hands to the running copy: its working directory and its
// command line, as bytes. Pure: no platform header.
//
// The 1543 form is the working directory in UTF-8, then, for each argument from
// argument 0 on, one NUL byte and the argument; there is no NUL at the end. The
// older 1542 form is one text ending at the first NUL (or at the end of the data)
// whose fields are separated by "|". Every copy of the program, old or new, must
// agree on both, so neither changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The kind of an activation request (the dwData of its WM_COPYDATA on Windows).
inline constexpr std::uint64_t activation_kind = 1543;
inline constexpr std::uint64_t legacy_activation_kind = 1542;

// A forwarded launch as the running copy sees it.
struct activation_request {
  std::vector<std::string> arguments;  // argument 0 first
  std::string working_directory;

  bool operator==(const activation_request&) const = default;
};

// The 1543 payload from UTF-8 text; ill-formed bytes are sent as U+FFFD.
std::string encode_activation_payload(std::string_view working_directory,
                                      std::span<const std::string> arguments);
// The 1543 payload from UTF-16 text (Windows); unpaired surrogates are sent as U+FFFD.
std::string encode_activation_payload(std::u16string_view working_directory,
                                      std::span<const std::u16string> arguments);

// Decodes the payload of a request of the given kind; nullopt when the kind is
// neither 1543 nor 1542. A null `data` reads as an empty payload.
std::optional<activation_request> decode_activation_payload(std::uint64_t kind, const void* data,
                                                            std::size_t size);

// How the activation window answers a WM_COPYDATA: always 1, and for the two
// activation kinds the request to hand to the activation callback.
struct copy_data_reply {
  std::intptr_t answer = 1;
  std::optional<activation_request> request;
};
copy_data_reply answer_copy_data(std::uint64_t kind, const void* data, std::size_t size);

// UTF-8 with each ill-formed subsequence replaced by U+FFFD (as the Encoding
// Standard's UTF-8 decoder does it).
std::string utf8_lossy(std::string_view bytes);
// UTF-16 to UTF-8 with each unpaired surrogate replaced by U+FFFD.
std::string utf8_from_utf16_lossy(std::u16string_view text);
// UTF-8 to UTF-16, ill-formed bytes read as U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace platform
