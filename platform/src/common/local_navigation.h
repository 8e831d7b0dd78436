// SPDX-License-Identifier: MIT
// Which navigations may open the program's own origins, for an engine that serves them as web
// origins any page could name (WebView2: http://kasbelo.localhost and the channel's
// http://ipc.localhost). The backend reports the target and who started the load; these say
// whether it goes on. Pure: no platform header.
#pragma once

#include <string_view>

namespace platform::detail {

// The program's own origins: where its pages are served, and where pages call its channel.
struct own_origins {
  std::string_view pages;
  std::string_view channel;
};

// Whether a top-level navigation to `uri` may go on: the pages' origin opens only for a load the
// program started itself or from one of its own pages, never for a remote page; the channel's
// origin never opens as a page (it would show a remote page's JSON).
bool may_navigate(std::string_view uri, bool started_by_program, bool from_local_page,
                  const own_origins& origins);

// Whether a frame of the page at `top_document` may navigate to `uri`: the program's origins
// only inside the program's own pages. (WebView2 names the frame, not the document that contains
// it; under a page of another origin every frame is that page's or a stranger's.)
bool may_frame(std::string_view uri, std::string_view top_document, const own_origins& origins);

}  // namespace platform::detail
