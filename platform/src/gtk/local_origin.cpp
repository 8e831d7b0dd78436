// SPDX-License-Identifier: MIT
#include "platform/local_origin.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "common/local_url.h"

namespace platform::gtk {

namespace {

// Answers requests for a custom URI scheme out of an in-memory asset table. register_local_scheme
// installs answer as the scheme's handler with the table as its user data. On a request, answer
// gets a response from serve_asset, adds the isolation headers and passes the parts to
// finish_scheme_request, which builds the WebKit reply. The table travels as a bare pointer, so it
// must stay at its address for as long as requests can arrive.
void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const asset_table*>(data);
  const std::string origin(local_origin());
  asset_response response =
      serve_asset(*assets, webkit_uri_scheme_request_get_uri(request), origin, origin);
  detail::add_local_isolation_headers(response.headers);
  finish_scheme_request(request, response.status, response.content_type, response.headers,
                        std::move(response.body));
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::string& content_type,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           std::vector<unsigned char> body) {
  // The body outlives this call inside the stream, so hand it over to GLib.
  using body_type = std::vector<unsigned char>;
  // Moving the body into a heap vector fixes the address of its bytes. Pointer and size are read
  // before hand_to_c takes the vector, because `owned` is empty afterwards and the order in which
  // call arguments are evaluated is not fixed.
  auto owned = std::make_unique<body_type>(std::move(body));
  const unsigned char* bytes_start = owned->data();
  const auto size = owned->size();
  g_bytes_ptr bytes(g_bytes_new_with_free_func(bytes_start, size, &destroy_handed<body_type>,
                                               hand_to_c(std::move(owned))));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

  auto reply = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(status),
                                        soup_status_get_phrase(static_cast<guint>(status)));
  webkit_uri_scheme_response_set_content_type(reply.get(), content_type.c_str());
  SoupMessageHeaders* reply_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    // Appending keeps repeated names: two entries with the same name go out as two headers instead
    // of the second replacing the first.
    soup_message_headers_append(reply_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), reply_headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// The const_cast only satisfies the C callback's pointer type; answer reads the table as const
// again.
void register_local_scheme(WebKitWebContext* context, const asset_table& assets) {
  const std::string scheme(local_scheme);
  // The table lives in the application's context for the life of the process.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &answer,
                                         const_cast<asset_table*>(&assets), nullptr);
  // A local scheme: remote pages can neither load from it nor navigate to it.
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace platform::gtk
