// SPDX-License-Identifier: MIT
#include "common/local_navigation.h"

#include "common/local_url.h"

namespace platform::detail {

bool may_navigate(std::string_view uri, bool started_by_program, bool from_local_page,
                  const own_origins& origins) {
  // Tested before who started the load, so even the program itself cannot open the channel's
  // origin as a page.
  if (is_local_url(uri, origins.channel)) return false;
  if (!is_local_url(uri, origins.pages)) return true;
  return started_by_program || from_local_page;
}

bool may_frame(std::string_view uri, std::string_view top_document, const own_origins& origins) {
  const bool is_ours = is_local_url(uri, origins.pages) || is_local_url(uri, origins.channel);
  // The top document must be on the pages' origin; one on the channel's origin does not qualify.
  return !is_ours || is_local_url(top_document, origins.pages);
}

}  // namespace platform::detail
