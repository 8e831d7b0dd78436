// SPDX-License-Identifier: MIT
#include "common/load_failures.h"

#include "url/url.h"

namespace platform::detail {

bool is_web_page(std::string_view uri) {
  const auto parsed = url::parse(uri);
  // A URI that does not parse counts as no web page, so its failure is left to the engine.
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

std::optional<load_failure> load_failure_of(web_error_status status, bool shows_error_page) {
  using enum web_error_status;
  switch (status) {
    case certificate_common_name_is_incorrect:
    case certificate_expired:
    case client_certificate_contains_errors:
    case certificate_revoked:
    case certificate_is_invalid:
      return load_failure::untrusted_certificate;
    case connection_aborted:
      // The status alone cannot tell a cut connection from a download: 9 without an error page
      // yields nothing, 9 with one yields unreachable.
      if (!shows_error_page) return std::nullopt;
      return load_failure::unreachable;
    case server_unreachable:
    case timeout:
    case error_http_invalid_server_response:
    case connection_reset:
    case disconnected:
    case cannot_connect:
    case host_name_not_resolved:
      return load_failure::unreachable;
    // These are listed instead of a default label so that a compiler can warn about an unhandled
    // new enumerator; a number outside the enum matches no case and reaches the same return.
    case unknown:
    case operation_canceled:
    case redirect_failed:
    case unexpected_error:
    case valid_authentication_credentials_required:
    case valid_proxy_authentication_required:
      break;
  }
  // Cancelled, asked for credentials, or a status newer than this program.
  return std::nullopt;
}

}  // namespace platform::detail
