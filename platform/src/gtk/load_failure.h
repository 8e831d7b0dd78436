// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "common/offline_fallback.h"

namespace platform::gtk {

// Why a failed load of `uri` with `failure` is one for the core to answer instead of WebKit's
// error page: a web page that could not be reached, or whose certificate is not trusted
// (`tls_failed`: WebKit raised load-failed-with-tls-errors for it first). Nothing for a cancelled
// load, a refusal by policy or a download.
std::optional<detail::load_failure> classify_failed_load(const char* uri, const GError* failure,
                                                         bool tls_failed);

}  // namespace platform::gtk
