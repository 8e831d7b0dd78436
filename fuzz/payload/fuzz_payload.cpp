// SPDX-License-Identifier: MIT
// Fuzzes the activation payload codec, reading the data both ways a running copy may receive
// it (the 1543 and the older 1542 form), and as the UTF-16 command line a second copy encodes.
// What must hold:
// - decoding never fails for either form, and every field it gives is well-formed UTF-8 without
//   the form's separator;
// - the 1543 form decodes to as many fields as the data has NUL bytes, plus one, and encoding the
//   decoded request gives the data back with its ill-formed bytes repaired;
// - the 1542 form reads nothing after the first NUL;
// - encoding UTF-16 text gives well-formed UTF-8 that decodes to the same number of fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/activation_payload.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool is_well_formed(std::string_view text) { return platform::utf8_lossy(text) == text; }

void check_fields(const platform::activation_request& request, char separator) {
  auto check = [&](const std::string& field) {
    if (!is_well_formed(field)) fail("a decoded field is not well-formed UTF-8");
    if (field.find(separator) != std::string::npos) fail("a decoded field holds its separator");
  };
  check(request.working_directory);
  for (const auto& argument : request.arguments) check(argument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto current = platform::decode_activation_payload(platform::activation_kind, data, size);
  if (!current) fail("the 1543 form did not decode");
  check_fields(*current, '\0');
  std::size_t nuls = 0;
  for (char c : bytes) nuls += c == '\0';
  if (current->arguments.size() != nuls) fail("the 1543 form lost or invented a field");
  const std::string again =
      platform::encode_activation_payload(current->working_directory, current->arguments);
  if (again != platform::utf8_lossy(bytes)) fail("encoding the decoded request changes it");

  const auto legacy =
      platform::decode_activation_payload(platform::legacy_activation_kind, data, size);
  if (!legacy) fail("the 1542 form did not decode");
  check_fields(*legacy, '|');
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  const auto up_to_nul = platform::decode_activation_payload(platform::legacy_activation_kind,
                                                             text.data(), text.size());
  if (!up_to_nul || *up_to_nul != *legacy) fail("the 1542 form read past its NUL");

  // The same data as UTF-16 units (any of them may be an unpaired surrogate), cut at each
  // zero unit into the working directory and the arguments.
  std::vector<std::u16string> fields(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      fields.emplace_back();
    } else {
      fields.back() += unit;
    }
  }
  const std::vector<std::u16string> arguments(fields.begin() + 1, fields.end());
  const std::string encoded = platform::encode_activation_payload(fields.front(), arguments);
  if (!is_well_formed(encoded)) fail("encoding UTF-16 gave ill-formed UTF-8");
  const auto decoded = platform::decode_activation_payload(platform::activation_kind,
                                                           encoded.data(), encoded.size());
  if (!decoded || decoded->arguments.size() != arguments.size()) {
    fail("the UTF-16 encoding did not decode to its fields");
  }
  if (decoded->working_directory != platform::utf8_from_utf16_lossy(fields.front())) {
    fail("the UTF-16 working directory did not come back");
  }
  return 0;
}
