// SPDX-License-Identifier: MIT
// The reason phrase of an HTTP status, for engines that want one beside the status of a response
// the program writes itself (WebView2's CreateWebResourceResponse). Pure: no platform header.
#pragma once

#include <string_view>

namespace platform::detail {

// The phrase of the statuses the program answers with; "Internal Server Error" for any other.
std::string_view reason_phrase(int status);

}  // namespace platform::detail
