// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace kasbelo {

// The host of the hosted store, fixed when the program is built. Each executable compiles
// store_host.cpp itself, so that a test build can take a store of its own.
extern const std::string_view store_host;
// The scheme of the store origin: "https", except in test builds whose store is a local
// plain-http server.
extern const std::string_view store_scheme;

}  // namespace kasbelo
