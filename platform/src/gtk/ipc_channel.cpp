// SPDX-License-Identifier: MIT
// The page-to-native channel on WebKitGTK: a custom scheme whose requests carry
// what the engine knows about their sender (the requesting web view and, for
// fetches in cors mode, the Origin it set). No script object is put into pages.
#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "app.h"
#include "common/ipc_request.h"
#include "platform/local_origin.h"

namespace platform::gtk {

namespace {

// At most `limit` bytes of the request body: one more than the channel takes is
// enough for it to refuse an oversized body.
std::string read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  g_object_ptr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return {};
  // The engine hands over a body that is already in memory, so this does not block.
  std::string body(limit, '\0');
  gsize read = 0;
  if (!g_input_stream_read_all(stream.get(), body.data(), body.size(), &read, nullptr, nullptr)) {
    return {};
  }
  body.resize(read);
  return body;
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  auto& application = *static_cast<gtk_app*>(data);

  std::optional<std::string> origin;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* value = soup_message_headers_get_one(headers, "Origin")) origin = value;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string body = read_body(request, detail::ipc_body_limit + 1);

  const ipc_request call{
      method ? method : "",
      path ? path : "",
      origin ? std::optional<std::string_view>(*origin) : std::nullopt,
      gtk_window::label_of(webkit_uri_scheme_request_get_web_view(request)),
      body,
  };
  const ipc_response response = answer_ipc_request(application.context(), local_origin(), call,
                                                   application.core().channel_host());
  finish_scheme_request(request, response.status, "application/json", response.headers,
                        std::vector<unsigned char>(response.body.begin(), response.body.end()));
}

}  // namespace

void register_ipc_scheme(WebKitWebContext* context, gtk_app& application) {
  const std::string scheme(ipc_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &answer, &application, nullptr);
  // A local scheme: remote pages cannot reach it at all, not even with an image
  // or a navigation; the handler still checks every request it gets.
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace platform::gtk
