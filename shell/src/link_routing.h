// SPDX-License-Identifier: MIT
// Which links stay in the window and which go to the user's browser or app.
// Pure: decides from the parsed URL only; the platform hands over what a decision names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/command_gate.h"
#include "url/url.h"

namespace kasbelo {

// Messaging and short-link hosts whose links (and subdomains) leave the window,
// in lower case as the URL parser serializes hosts.
inline constexpr std::array<std::string_view, 10> external_hosts = {
    "wa.me",          // WhatsApp short links
    "whatsapp.com",   // WhatsApp
    "t.me",           // Telegram short links
    "telegram.me",    // Telegram's second domain
    "telegram.org",   // Telegram
    "m.me",           // Messenger short links
    "messenger.com",  // Messenger
    "viber.com",      // Viber
    "goo.gl",         // Google short links (maps.app.goo.gl among them)
    "waze.com",       // Waze
};

// A host containing this anywhere, with a path starting "/maps", is a map link.
inline constexpr std::string_view google_marker = "google.";
inline constexpr std::string_view maps_path_prefix = "/maps";

// True when the link leaves the window for the user's browser or app.
bool is_external(const url::url& target);

// Whether the URL may be handed to the system at all: never local files, script, the system's
// program-starting schemes (ms-*, search-ms:, shell:), the shell's own schemes and pages, or
// documents a page makes for itself (blob:, data:, about:). The scheme lists are
// common/link_schemes.h's.
bool may_hand_over(const url::url& target);

// What of a refused link goes to the user's browser or app: the URL's full serialized text
// when it may be handed over, otherwise nothing.
std::optional<std::string> external_target(const url::url& target);

// Before each top-level navigation of the main window: external links are
// cancelled and named for hand-off (after a question, `ask_first`, for a scheme that is none of
// the store's), everything else proceeds.
platform::link_decision decide_navigation(const url::url& target);

// For each pop-up a page asks for: blob and about pages and pages of the store
// (any subdomain, any scheme and port) open in a pop-up; everything else is
// denied and named for hand-off.
platform::link_decision decide_new_window(const url::url& target, std::string_view store_host);

// For each permission a page asks for (camera, microphone, notifications, location,
// clipboard): allow when the page is the store, that is `store_scheme` on the store host or
// one of its subdomains (any port, as for pop-ups), so the user may be asked; every other page,
// the local start page included, is refused without a question.
platform::policy may_ask_permission(const url::url& page, std::string_view store_host,
                                    std::string_view store_scheme = "https");

// For each print a page (or a frame of it) asks for: allow when the document is of the store's
// own origin, `store_scheme` on the store host itself (not a subdomain: a receipt printed with
// no dialog comes from the store alone), so that it may print straight to the printer the
// merchant chose; every other document gets the print dialog.
platform::policy may_print_directly(const url::url& page, std::string_view store_host,
                                    std::string_view store_scheme = "https");

}  // namespace kasbelo
