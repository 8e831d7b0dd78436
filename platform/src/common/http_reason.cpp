// SPDX-License-Identifier: MIT
#include "common/http_reason.h"

namespace platform::detail {

// Returns views of string literals, valid for the whole run; an unlisted status such as 204 also
// gets the 500 phrase.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 501:
      return "Not Implemented";
    default:
      return "Internal Server Error";
  }
}

}  // namespace platform::detail
