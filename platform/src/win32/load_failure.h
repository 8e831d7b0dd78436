// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "common/offline_fallback.h"
#include "webview2_sdk.h"

namespace platform::win32 {

// What a failed top-level navigation's status means to the merchant (common/load_failures.h
// decides): `shows_error_page` when the runtime committed its error page for it.
std::optional<detail::load_failure> load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status,
                                                    bool shows_error_page);

}  // namespace platform::win32
