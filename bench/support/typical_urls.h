// SPDX-License-Identifier: MIT
// A fixed set of URLs of the kinds the program sees: store pages, messaging and maps links,
// mailto: and tel:, IDN hosts, and relative links resolved against a store page.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kasbelo::bench {

// Supplies a constant list of links, some paired with the page they were found on, so that parsers
// can be timed over the same inputs in every run. A caller walks the list from typical_urls and
// resolves an input against its base only when one is set. The text is held as views of string
// literals, so entries own no characters and copying one is cheap. An entry added from a temporary
// string would be left dangling.
struct typical_url {
  std::string_view input;
  // The page the link was found on, for relative links.
  std::optional<std::string_view> base;
};

// The page that relative links below are resolved against.
inline constexpr std::string_view typical_base =
    "https://kasbelo.dz/store/produits/cafe-moulu-250g?ref=home";

// Being inline, the function shares one list among all the sources that include this header. The
// first call builds it, so call it before a timed loop.
inline const std::vector<typical_url>& typical_urls() {
  // An empty {} in second place means no base, which is not the same as an empty base string. With
  // typical_base, "../categories/epicerie" resolves to /store/categories/epicerie, and "?page=2"
  // keeps the path but replaces ?ref=home. The "b\xC3\xBC" literal is split before "cher" because
  // a hex escape takes in every hex digit that follows, and c is one.
  static const std::vector<typical_url> urls = {
      // The store's own pages.
      {"https://kasbelo.dz/", {}},
      {"https://kasbelo.dz/?source=desktop", {}},
      {"https://kasbelo.dz/store/produits/cafe-moulu-250g?ref=home&utm_source=desktop", {}},
      {"https://kasbelo.dz/pos/caisse#ticket-1042", {}},
      {"https://kasbelo.dz/store/categories/epicerie/page/2", {}},
      {"https://kasbelo.dz/api/v1/orders/58213?include=items,customer", {}},
      {"https://kasbelo.dz/login?next=%2Fpos%2Fcaisse", {}},
      {"https://kasbelo.dz/store/recherche?q=huile+d%27olive&tri=prix", {}},
      {"https://www.kasbelo.dz/ar/%D8%A7%D9%84%D9%85%D8%AA%D8%AC%D8%B1", {}},
      {"https://kasbelo.dz/ar/\xD9\x85\xD9\x86\xD8\xAA\xD8\xAC\xD8\xA7\xD8\xAA?\xD8\xA8\xD8\xAD\xD8"
       "\xAB=\xD8\xB2\xD9\x8A\xD8\xAA",
       {}},
      {"https://cdn.kasbelo.dz/img/products/3321/thumb@2x.webp", {}},
      {"https://Kasbelo.DZ:443/Store/./produits/../panier", {}},
      {"kasbelo://localhost/index.html", {}},
      {"http://localhost:8080/health", {}},
      {"http://192.168.1.10:9100/print?copies=2", {}},
      // Messaging.
      {"https://wa.me/213550123456", {}},
      {"https://wa.me/213550123456?text=Bonjour%2C%20je%20veux%20commander", {}},
      {"https://api.whatsapp.com/send?phone=213550123456&text=Salam", {}},
      {"whatsapp://send?phone=213550123456&text=hello", {}},
      {"https://t.me/kasbelo_store", {}},
      {"https://t.me/share/url?url=https%3A%2F%2Fkasbelo.dz%2Fp%2F42&text=Promo", {}},
      {"tg://resolve?domain=kasbelo_store", {}},
      {"https://m.me/kasbelo.dz?ref=order-1042", {}},
      {"https://m.me/kasbelo?text=\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", {}},
      {"viber://chat?number=%2B213550123456", {}},
      {"https://www.facebook.com/kasbelo.dz/", {}},
      {"https://www.instagram.com/kasbelo.dz/?hl=fr", {}},
      // Maps.
      {"https://www.google.com/maps/place/Alger/@36.7538,3.0588,12z", {}},
      {"https://maps.google.com/?q=36.7538,3.0588", {}},
      {"https://www.google.com/maps/dir/?api=1&destination=36.7538%2C3.0588", {}},
      {"https://www.google.com/maps/search/?api=1&query=Kasbelo+Alger", {}},
      {"https://goo.gl/maps/AbCdEf12345", {}},
      {"https://maps.app.goo.gl/xYz123AbC", {}},
      {"geo:36.7538,3.0588?q=Kasbelo", {}},
      // Mail and telephone.
      {"mailto:contact@kasbelo.dz", {}},
      {"mailto:support@kasbelo.dz?subject=Commande%201042&body=Bonjour", {}},
      {"tel:+213550123456", {}},
      {"tel:0550-12-34-56", {}},
      {"sms:+213550123456?body=Salam", {}},
      // Internationalized host names.
      {"https://b\xC3\xBC"
       "cher.example/a/b?c#d",
       {}},
      {"https://caf\xC3\xA9.kasbelo.dz/", {}},
      {"https://\xC3\x89PICERIE.dz/", {}},
      {"https://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.\xD8\xA5\xD8\xAE\xD8\xAA\xD8\xA8\xD8\xA7\xD8\xB1/",
       {}},
      {"https://\xD9\x85\xD8\xAA\xD8\xAC\xD8\xB1.\xD8\xA7\xD9\x84\xD8\xAC\xD8\xB2\xD8\xA7\xD8\xA6"
       "\xD8\xB1/",
       {}},
      {"https://xn--mgbh0fb.xn--kgbechtv/", {}},
      {"https://kasbelo.xn--lgbbat1ad8j/store", {}},
      // Relative links on a store page.
      {"/store/panier", typical_base},
      {"../categories/epicerie", typical_base},
      {"?page=2", typical_base},
      {"#avis", typical_base},
      {"cafe-moulu-500g", typical_base},
      {"//cdn.kasbelo.dz/img/logo.webp", typical_base},
      {"./p/42?ref=related#top", typical_base},
      {"/pos/caisse?ticket=1042", typical_base},
      {"https://kasbelo.dz/store/panier", typical_base},
  };
  // The list is const and lives until the program exits, so callers may hold references to its
  // entries.
  return urls;
}

}  // namespace kasbelo::bench
