// SPDX-License-Identifier: MIT
#include "load_failure.h"

#include "common/load_failures.h"

namespace platform::win32 {

// The pure decision names WebView2's statuses by number; these are the SDK's.
#define KASBELO_SAME_STATUS(name, ours)                                   \
  static_assert(static_cast<int>(COREWEBVIEW2_WEB_ERROR_STATUS_##name) == \
                static_cast<int>(detail::web_error_status::ours))
// Each line below becomes a static_assert, so the check costs nothing at run time. A number that
// differs between the SDK's enum and ours stops the build, and the cast in load_failure_of rests
// on that.
KASBELO_SAME_STATUS(UNKNOWN, unknown);
KASBELO_SAME_STATUS(CERTIFICATE_COMMON_NAME_IS_INCORRECT, certificate_common_name_is_incorrect);
KASBELO_SAME_STATUS(CERTIFICATE_EXPIRED, certificate_expired);
KASBELO_SAME_STATUS(CLIENT_CERTIFICATE_CONTAINS_ERRORS, client_certificate_contains_errors);
KASBELO_SAME_STATUS(CERTIFICATE_REVOKED, certificate_revoked);
KASBELO_SAME_STATUS(CERTIFICATE_IS_INVALID, certificate_is_invalid);
KASBELO_SAME_STATUS(SERVER_UNREACHABLE, server_unreachable);
KASBELO_SAME_STATUS(TIMEOUT, timeout);
KASBELO_SAME_STATUS(ERROR_HTTP_INVALID_SERVER_RESPONSE, error_http_invalid_server_response);
KASBELO_SAME_STATUS(CONNECTION_ABORTED, connection_aborted);
KASBELO_SAME_STATUS(CONNECTION_RESET, connection_reset);
KASBELO_SAME_STATUS(DISCONNECTED, disconnected);
KASBELO_SAME_STATUS(CANNOT_CONNECT, cannot_connect);
KASBELO_SAME_STATUS(HOST_NAME_NOT_RESOLVED, host_name_not_resolved);
KASBELO_SAME_STATUS(OPERATION_CANCELED, operation_canceled);
KASBELO_SAME_STATUS(REDIRECT_FAILED, redirect_failed);
KASBELO_SAME_STATUS(UNEXPECTED_ERROR, unexpected_error);
KASBELO_SAME_STATUS(VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
                    valid_authentication_credentials_required);
KASBELO_SAME_STATUS(VALID_PROXY_AUTHENTICATION_REQUIRED, valid_proxy_authentication_required);
#undef KASBELO_SAME_STATUS

// Carries the status over by number and leaves the meaning to the platform-neutral decision, which
// needs no WebView2 header. A status used there needs its own line above, or a wrong number would
// pass unnoticed and pick the wrong words.
std::optional<detail::load_failure> load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status,
                                                    bool shows_error_page) {
  // Changes the type only: TIMEOUT arrives as timeout because both have the same number.
  // shows_error_page goes through untouched.
  return detail::load_failure_of(static_cast<detail::web_error_status>(status), shows_error_page);
}

}  // namespace platform::win32
