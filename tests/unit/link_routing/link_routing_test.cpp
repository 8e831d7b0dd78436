// SPDX-License-Identifier: MIT
// Every case goes through the real URL parser, as the web view's targets do.
#include "link_routing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kasbelo {
namespace {

using platform::policy;

url::url parsed(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u.value_or(*url::parse("about:blank"));
}

struct navigation_case {
  std::string_view target;
  bool leaves;
};

TEST(decide_navigation, stays_or_leaves_and_hands_over_exactly_the_serialized_url) {
  const navigation_case cases[] = {
      // The start page, the store and the internal schemes stay.
      {"kasbelo://localhost/index.html", false},
      {"https://" KASBELO_STORE_HOST "/?source=desktop", false},
      {"https://www." KASBELO_STORE_HOST "/pos", false},
      {"about:blank", false},
      {"data:text/html,<p>hi</p>", false},
      {"blob:https://" KASBELO_STORE_HOST "/1c2d-33", false},
      {"ipc://localhost/command", false},
      {"asset://localhost/file.png", false},
      // Messaging hosts and their subdomains at any depth, over https and http.
      {"https://wa.me/213555000111?text=salam#x", true},
      {"https://api.whatsapp.com/send?phone=213", true},
      {"https://web.whatsapp.com/", true},
      {"https://t.me/kasbelo", true},
      {"http://a.b.telegram.org/x", true},
      {"https://telegram.me/x", true},
      {"https://m.me/kasbelo", true},
      {"https://www.messenger.com/t/1", true},
      {"https://invite.viber.com/?g=x", true},
      {"https://maps.app.goo.gl/abc", true},
      {"https://www.waze.com/ul?ll=36.7,3.0", true},
      // Letters glued in front, or a label appended, are other hosts.
      {"https://evilwa.me/", false},
      {"https://xt.me/", false},
      {"https://wa.me.example.com/", false},
      {"https://whatsapp.com.dz/", false},
      // Capitals, ports and user info change nothing; a trailing dot does.
      {"HTTPS://WA.ME/X", true},
      {"https://wa.me:8443/x", true},
      {"https://user:secret@wa.me/x", true},
      {"https://wa.me./x", false},
      // Maps: any host with the Google marker, only below "/maps", case-sensitive.
      {"https://www.google.com/maps/place/Alger", true},
      {"https://www.google.dz/maps", true},
      {"https://maps.google.com/maps?q=x", true},
      {"https://www.google.com/mapsearch", true},
      {"https://www.google.com/search?q=maps", false},
      {"https://www.google.com/Maps/place", false},
      {"https://notgoogle.example/maps/x", true},
      {"https://google.example/maps", true},
      {"https://maps.google.com/", false},
      // Addresses stay, under http as under https.
      {"http://192.168.1.10/maps", false},
      {"https://[::1]:8080/x", false},
      {"http://0x7f.1/", false},
      // Every other scheme leaves.
      {"mailto:support@" KASBELO_STORE_HOST, true},
      {"tel:+213555000111", true},
      {"sms:+213555000111", true},
      {"whatsapp://send?phone=213", true},
      {"viber://chat?number=213", true},
      {"tg://resolve?domain=kasbelo", true},
      {"ftp://example.com/file", true},
  };
  for (const auto& c : cases) {
    const url::url target = parsed(c.target);
    EXPECT_EQ(is_external(target), c.leaves) << c.target;
    const platform::link_decision decided = decide_navigation(target);
    EXPECT_EQ(decided.answer, c.leaves ? policy::deny : policy::allow) << c.target;
    if (c.leaves) {
      EXPECT_EQ(decided.hand_off, std::string(target.href())) << c.target;
    } else {
      EXPECT_EQ(decided.hand_off, std::nullopt) << c.target;
    }
  }
}

// The store's kinds of links go to the system on a click; any other program's waits for the
// user's yes; the system's program-starting schemes never leave, in a window or a pop-up.
TEST(decide_navigation, asks_first_for_schemes_the_store_does_not_use_and_never_hands_some) {
  enum class expected { at_once, after_question, never };
  const struct {
    std::string_view target;
    expected how;
  } cases[] = {
      {"mailto:shop@" KASBELO_STORE_HOST, expected::at_once},
      {"tel:+213555000111", expected::at_once},
      {"TEL:+213555000111", expected::at_once},
      {"sms:+213555000111?body=hi", expected::at_once},
      {"whatsapp://send?phone=213", expected::at_once},
      {"tg://resolve?domain=kasbelo", expected::at_once},
      {"viber://chat?number=213", expected::at_once},
      {"geo:36.75,3.06", expected::at_once},
      {"https://maps.app.goo.gl/abc", expected::at_once},
      {"ftp://example.com/file", expected::after_question},
      {"skype:kasbelo?call", expected::after_question},
      {"zoommtg://zoom.us/join?confno=1", expected::after_question},
      {"msteams:/l/chat/0/0", expected::after_question},  // not "ms-"
      {"ms-officecmd:{\"id\":3}", expected::never},
      {"MS-SETTINGS:privacy", expected::never},
      {"ms-msdt:/id PCWDiagnostic", expected::never},
      {"search-ms:query=invoice&crumb=location:C%3A", expected::never},
      {"search:query=x", expected::never},
      {"shell:startup", expected::never},
      {"vbscript:msgbox(1)", expected::never},
      {"file:///C:/Windows/win.ini", expected::never},
  };
  for (const auto& c : cases) {
    const url::url target = parsed(c.target);
    for (const auto& decided :
         {decide_navigation(target), decide_new_window(target, KASBELO_STORE_HOST)}) {
      EXPECT_EQ(decided.answer, policy::deny) << c.target;
      EXPECT_EQ(decided.hand_off.has_value(), c.how != expected::never) << c.target;
      EXPECT_EQ(decided.ask_first, c.how == expected::after_question) << c.target;
    }
  }
}

TEST(decide_navigation, hands_over_the_normalized_text_with_query_and_fragment) {
  const auto decided = decide_navigation(parsed("HTTPS://WA.ME:443/213?text=a b#Frag"));
  EXPECT_EQ(decided.answer, policy::deny);
  EXPECT_EQ(decided.hand_off, "https://wa.me/213?text=a%20b#Frag");
}

TEST(decide_navigation, file_links_are_cancelled_and_open_nothing) {
  for (std::string_view target :
       {"file:///C:/Users/shop/prices.xlsx", "file://server/share/x", "file:///etc/passwd"}) {
    const auto decided = decide_navigation(parsed(target));
    EXPECT_EQ(decided.answer, policy::deny) << target;
    EXPECT_EQ(decided.hand_off, std::nullopt) << target;
  }
}

struct new_window_case {
  std::string_view target;
  policy expected;
  bool handed_over;
};

TEST(decide_new_window, opens_store_and_page_made_documents_and_hands_over_the_rest) {
  const new_window_case cases[] = {
      {"about:blank", policy::allow, false},
      {"about:srcdoc", policy::allow, false},
      {"blob:https://elsewhere.example/5e1f", policy::allow, false},
      {"blob:null/5e1f", policy::allow, false},
      {"https://" KASBELO_STORE_HOST "/orders/7", policy::allow, false},
      {"http://" KASBELO_STORE_HOST ":8080/", policy::allow, false},
      {"https://www." KASBELO_STORE_HOST "/", policy::allow, false},
      {"https://a.b.c." KASBELO_STORE_HOST "/", policy::allow, false},
      {"HTTPS://WWW." KASBELO_STORE_HOST "/", policy::allow, false},
      {"https://x" KASBELO_STORE_HOST "/", policy::deny, true},
      {"https://" KASBELO_STORE_HOST ".example.com/", policy::deny, true},
      {"https://wa.me/213", policy::deny, true},
      {"https://www.google.com/maps/place/x", policy::deny, true},
      {"https://outside.example/", policy::deny, true},
      {"mailto:support@" KASBELO_STORE_HOST, policy::deny, true},
      {"tel:+213555", policy::deny, true},
      {"http://other.localhost/", policy::deny, true},
      // Nothing the desktop should receive: refused quietly.
      {"data:text/html,<p>hi</p>", policy::deny, false},
      {"javascript:alert(1)", policy::deny, false},
      {"JavaScript:void(0)", policy::deny, false},
      {"kasbelo://localhost/index.html", policy::deny, false},
      {"http://kasbelo.localhost/index.html", policy::deny, false},
      {"HTTP://KASBELO.LOCALHOST:80/x", policy::deny, false},
      {"https://kasbelo.localhost/", policy::deny, false},
      {"http://ipc.localhost/app/version", policy::deny, false},
      {"ipc://localhost/app/version", policy::deny, false},
      {"file:///etc/hostname", policy::deny, false},
  };
  for (const auto& c : cases) {
    const url::url target = parsed(c.target);
    const platform::link_decision decided = decide_new_window(target, KASBELO_STORE_HOST);
    EXPECT_EQ(decided.answer, c.expected) << c.target;
    if (c.handed_over) {
      EXPECT_EQ(decided.hand_off, std::string(target.href())) << c.target;
    } else {
      EXPECT_EQ(decided.hand_off, std::nullopt) << c.target;
    }
  }
}

struct permission_case {
  std::string_view page;
  policy expected;
};

TEST(may_ask_permission, only_the_store_over_https_may_ask) {
  const permission_case cases[] = {
      {"https://" KASBELO_STORE_HOST "/?source=desktop", policy::allow},
      {"https://" KASBELO_STORE_HOST ":8443/orders", policy::allow},
      {"https://pos." KASBELO_STORE_HOST "/scan", policy::allow},
      {"HTTPS://WWW." KASBELO_STORE_HOST "/", policy::allow},
      {"http://" KASBELO_STORE_HOST "/", policy::deny},
      {"https://x" KASBELO_STORE_HOST "/", policy::deny},
      {"https://" KASBELO_STORE_HOST ".example.com/", policy::deny},
      {"https://outside.example/", policy::deny},
      {"kasbelo://localhost/index.html", policy::deny},
      {"about:blank", policy::deny},
      {"blob:https://" KASBELO_STORE_HOST "/5e1f", policy::deny},
      {"data:text/html,<p>hi</p>", policy::deny},
      {"file:///home/merchant/page.html", policy::deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_ask_permission(parsed(c.page), KASBELO_STORE_HOST), c.expected) << c.page;
  }
  // A build whose store is served over plain http (the tests' own) asks that scheme only.
  EXPECT_EQ(may_ask_permission(parsed("http://127.0.0.1:8080/"), "127.0.0.1", "http"),
            policy::allow);
  EXPECT_EQ(may_ask_permission(parsed("https://127.0.0.1/"), "127.0.0.1", "http"), policy::deny);
}

TEST(may_print_directly, only_the_store_host_itself_prints_without_a_dialog) {
  const permission_case cases[] = {
      {"https://" KASBELO_STORE_HOST "/receipt/12", policy::allow},
      {"HTTPS://" KASBELO_STORE_HOST ":8443/receipt", policy::allow},
      // Unlike permissions, a subdomain (a merchant's own shop page, a help site) asks.
      {"https://pos." KASBELO_STORE_HOST "/receipt", policy::deny},
      {"http://" KASBELO_STORE_HOST "/receipt", policy::deny},
      {"https://" KASBELO_STORE_HOST ".example.com/", policy::deny},
      {"https://outside.example/", policy::deny},
      {"about:blank", policy::deny},
      {"kasbelo://localhost/index.html", policy::deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_print_directly(parsed(c.page), KASBELO_STORE_HOST), c.expected) << c.page;
  }
  EXPECT_EQ(may_print_directly(parsed("http://127.0.0.1:8080/"), "127.0.0.1", "http"),
            policy::allow);
}

}  // namespace
}  // namespace kasbelo
