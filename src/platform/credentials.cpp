#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/utf8.hpp"

namespace quorlex::platform {

namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      credential_schema_name.data(),  // a literal: ends with a NUL
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SecretSchemaAttributeType(0)},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

constexpr std::string_view no_entry = credential_not_found;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Failures of the transport (no session bus, no Secret Service on it, a locked store)
// mean the store cannot be reached; anything the service itself refused is a failure.
bool store_unreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_DBUS_ERROR;
  if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_IS_LOCKED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_IO_ERROR:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

std::string error_text(GError* raw) {
  ErrorPtr error(raw);
  if (g_dbus_error_is_remote_error(error.get())) g_dbus_error_strip_remote_error(error.get());
  std::string cause = error->message ? error->message : "unknown error";
  if (store_unreachable(error.get())) return std::string(credential_store_unreachable) + cause;
  return "Platform secure storage failure: " + cause;
}

Result<void> check_attributes(const std::string& service, const std::string& user) {
  if (service.empty()) return fail("Attribute service is invalid: cannot be empty");
  if (user.empty()) return fail("Attribute user is invalid: cannot be empty");
  return {};
}

struct Matches {
  GList* items = nullptr;
  ~Matches() { g_list_free_full(items, g_object_unref); }
  guint count() const { return g_list_length(items); }
};

// Every stored item of the pair; the pair must name at most one.
Result<void> find_items(const std::string& service, const std::string& user, Matches& out) {
  TRY(check_attributes(service, user));
  GError* error = nullptr;
  out.items = secret_password_search_sync(
      credential_schema(), SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error,
      "service", service.c_str(), "user", user.c_str(), nullptr);
  if (error) return fail(error_text(error));
  if (out.count() > 1) {
    std::string entries;
    for (GList* l = out.items; l; l = l->next) {
      gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(l->data));
      if (!entries.empty()) entries += ", ";
      entries += label ? label : "";
      g_free(label);
    }
    return fail("Entry is matched by " + std::to_string(out.count()) + " credendials: " + entries);
  }
  return {};
}

}  // namespace

Result<std::string> get_credential(std::string_view service_view, std::string_view user_view) {
  std::string service(service_view), user(user_view);
  Matches matches;
  TRY(find_items(service, user, matches));
  if (!matches.items) return fail(std::string(no_entry));
  GError* error = nullptr;
  SecretValue* value =
      secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(matches.items->data), nullptr, &error);
  if (error) return fail(error_text(error));
  if (!value) return fail(std::string(no_entry));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  // A NUL counts as no text too: the store's own text form of a secret ends there.
  if (secret.find('\0') != std::string::npos || !is_valid_utf8(secret)) return fail("Password cannot be UTF-8 encoded");
  return secret;
}

Result<void> set_credential(std::string_view service_view, std::string_view user_view, std::string_view secret_view) {
  std::string service(service_view), user(user_view), secret(secret_view);
  Matches matches;
  TRY(find_items(service, user, matches));
  std::string label = "Quorlex: " + user + " (" + service + ")";
  GError* error = nullptr;
  // The Secret Service replaces an item whose attributes are the same.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                    &error, "service", service.c_str(), "user", user.c_str(), nullptr);
  secret_value_unref(value);
  if (error) return fail(error_text(error));
  return {};
}

Result<void> delete_credential(std::string_view service_view, std::string_view user_view) {
  std::string service(service_view), user(user_view);
  Matches matches;
  TRY(find_items(service, user, matches));
  if (!matches.items) return fail(std::string(no_entry));
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service.c_str(),
                                                "user", user.c_str(), nullptr);
  if (error) return fail(error_text(error));
  if (!removed) return fail(std::string(no_entry));
  return {};
}

}  // namespace quorlex::platform
