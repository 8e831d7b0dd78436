// SPDX-License-Identifier: MIT
#include "store.h"

namespace kasbelo {
const std::string_view store_host = KASBELO_STORE_HOST;
const std::string_view store_scheme = KASBELO_STORE_SCHEME;
}  // namespace kasbelo
