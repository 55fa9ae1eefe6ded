// Serves the page's own origin to the web view from the embedded files.
#include <libsoup/soup.h>

#include "platform/shell/gtk_shell.hpp"
#include "platform/shell/serve.hpp"

namespace quorlex::platform::shell {

namespace {

// Every failure is reported to the web view as a not-found I/O error carrying the given message;
// the error is freed once it has been handed over.
void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// data is the Shell passed at registration. A URI whose host is not the application origin is
// refused before any asset lookup happens.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  auto path = app_origin_rest(webkit_uri_scheme_request_get_uri(request));
  if (!path) {
    finish_with_error(request, "unknown host");
    return;
  }
  auto served = serve_request(*shell.context.assets, *path, shell.context.content_security_policy);
  if (!served) {
    finish_with_error(request, "not found");
    return;
  }
  // The length is taken before the bytes are moved out, because served->bytes is left moved-from
  // afterwards.
  const gsize length = served->bytes.size();
  // The body moves into a heap string whose lifetime is tied to the GBytes through the free
  // function, so the stream can read it after this handler returns.
  auto* heap = new std::string(std::move(served->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), length, [](gpointer p) { delete static_cast<std::string*>(p); },
                                             heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  // The Content-Security-Policy header is sent only when serve_request supplied a policy.
  if (served->content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop this function's own references once the response has been handed to the request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// The scheme is marked secure and CORS-enabled before its handler is registered. The shell is
// passed with no destroy notify, so it must outlive the web context.
void register_app_scheme(Shell& shell, WebKitWebContext* web_context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quorlex");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quorlex");
  webkit_web_context_register_uri_scheme(web_context, "quorlex", on_scheme_request, &shell, nullptr);
}

}  // namespace quorlex::platform::shell
