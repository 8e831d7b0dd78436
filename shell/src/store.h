// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace kasbelo {

// The host of the hosted store, fixed when the program is built.
inline constexpr std::string_view store_host = KASBELO_STORE_HOST;

}  // namespace kasbelo
