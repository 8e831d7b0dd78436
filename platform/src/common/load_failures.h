// SPDX-License-Identifier: MIT
// What a top-level navigation that ended without its page means to the merchant: which loads
// count at all (both backends), and what WebView2's status for one means. Pure: the backend
// passes the URI and the status number it was given and whether the runtime committed its own
// error page for that navigation.
#pragma once

#include <optional>
#include <string_view>

#include "common/offline_fallback.h"

namespace platform::detail {

// Whether a failed load of `uri` is one for the core to answer: only web pages (http and https,
// the scheme as the URL parser reads it) count as failed loads; every other scheme (the Linux
// build's own pages, data:, about:, file:) keeps the engine's own handling.
bool is_web_page(std::string_view uri);

// COREWEBVIEW2_WEB_ERROR_STATUS by WebView2's numbering (win32/load_failure.cpp checks each value
// against the SDK's header).
enum class web_error_status : int {
  unknown = 0,
  certificate_common_name_is_incorrect = 1,
  certificate_expired = 2,
  client_certificate_contains_errors = 3,
  certificate_revoked = 4,
  certificate_is_invalid = 5,
  server_unreachable = 6,
  timeout = 7,
  error_http_invalid_server_response = 8,
  connection_aborted = 9,
  connection_reset = 10,
  disconnected = 11,
  cannot_connect = 12,
  host_name_not_resolved = 13,
  operation_canceled = 14,
  redirect_failed = 15,
  unexpected_error = 16,
  valid_authentication_credentials_required = 17,
  valid_proxy_authentication_required = 18,
};

// Why a failed top-level navigation of `status` replaces the page, or nothing when the page the
// merchant had stays: a cancelled navigation (a newer one, a hook), one the runtime ended
// itself and a question of credentials. CONNECTION_ABORTED is what a download, window.stop()
// and a hand-over to another program end with (runtime tracker #4417, #2163, #5172); none of
// them commits anything, so it is a failure only when the runtime committed its error page
// (a connection that was really cut).
std::optional<load_failure> load_failure_of(web_error_status status, bool shows_error_page);

}  // namespace platform::detail
