// SPDX-License-Identifier: MIT
#include "common/download_links.h"

#include "url/url.h"

namespace platform::detail {

bool is_own_download_link(std::string_view link, std::string_view page) {
  const auto target = url::parse(link);
  const auto from = url::parse(page);
  // Both addresses are parsed without a base, and one that does not parse makes the answer false.
  if (!target || !from) return false;
  if (target->scheme() != "http" && target->scheme() != "https") return false;
  return target->origin() == from->origin();
}

}  // namespace platform::detail
