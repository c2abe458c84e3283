/*
 * Each public call builds a TCancelAfter for Bound, checks the session bus under that same
 * cancellable, builds the attribute table and makes one blocking libsecret call. Any failure
 * becomes EKeyringUnavailable through RaiseFor, which tells a timeout from a refusal by asking the
 * watchdog whether it fired. The watchdog object lives for the whole call, so the bus check and
 * the libsecret call share one bound rather than getting one each.
 */
#include "platform/keyring/Keyring.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/core/Translation.h"
#include "platform/keyring/CancelAfter.h"
#include "platform/keyring/KeyringUnavailable.h"

namespace {

// The entry with a null name ends the attribute list; the trailing 0 and nullptrs fill the
// schema's reserved fields.
const SecretSchema PasswordSchema = {
    "com.quorvel.Purlox.Password",
    SECRET_SCHEMA_NONE,
    {
        {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct TErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using TError = std::unique_ptr<GError, TErrorFree>;

struct THashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct TValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

std::string BoundText(std::chrono::milliseconds bound) {
    // Whole seconds take the plural phrase, so 5000 gives "5 seconds" and 1000 "1 second"; a bound
    // such as 1500 takes the milliseconds form instead.
    if (bound.count() % 1000 == 0) {
        const long long seconds = bound.count() / 1000;
        return TrPluralFormat("{0} second", "{0} seconds", static_cast<uint64_t>(seconds), seconds);
    }
    return TrFormat("{0} ms", bound.count());
}

[[noreturn]] void RaiseFor(const TError& error, const TCancelAfter& watchdog, std::chrono::milliseconds bound) {
    // A fired watchdog takes precedence over whatever error the call returned, so a call cut off
    // at the bound is reported as a timeout.
    if (watchdog.Fired()) {
        throw EKeyringUnavailable(TrFormat("The keyring did not answer within {0}", BoundText(bound)));
    }
    throw EKeyringUnavailable(
        TrFormat("The keyring cannot be reached: {0}", error ? std::string(error->message) : Tr("the service gave no reason")));
}

// The session bus, checked first so that a desktop without one fails at once
// rather than through libsecret's longer path. The shared connection would by
// default end the whole program when the bus goes away; a keyring is not
// worth that, so it is told not to.
void RequireSessionBus(const TCancelAfter& watchdog, std::chrono::milliseconds bound) {
    GError* raw = nullptr;
    // The watchdog's cancellable is passed here too, so a bus that hangs while connecting is also
    // given up at the bound.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, watchdog.Get(), &raw);
    TError error(raw);
    if (bus == nullptr) {
        // A failure after the watchdog fired goes through RaiseFor and reads as a timeout, not as
        // a missing bus.
        if (watchdog.Fired()) {
            RaiseFor(error, watchdog, bound);
        }
        throw EKeyringUnavailable(
            TrFormat("No session bus, so no keyring: {0}", error ? std::string(error->message) : Tr("no address")));
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Only this call's reference is dropped; the shared connection keeps the exit-on-close setting
    // made just above.
    g_object_unref(bus);
}

// The attributes that find the item: the table only points into the strings.
std::unique_ptr<GHashTable, THashTableUnref> Attributes(const std::string& server, const std::string& user) {
    // The table has no destroy functions, so it stays valid only while the server and user strings
    // passed in live and stay unchanged.
    std::unique_ptr<GHashTable, THashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("server"), const_cast<char*>(server.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
    return table;
}

}  // namespace

TKeyring::TKeyring(std::chrono::milliseconds bound) : Bound(bound) {}

void TKeyring::Store(const std::string& server, const std::string& user, const std::string& password) const {
    TCancelAfter watchdog(Bound);
    RequireSessionBus(watchdog, Bound);
    const auto attributes = Attributes(server, user);
    const std::string label = "Purlox password for " + user + " at " + server;
    std::unique_ptr<SecretValue, TValueUnref> value(
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
    GError* raw = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(
        &PasswordSchema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), watchdog.Get(), &raw);
    TError error(raw);
    // Both the result and the error are checked, so a false result that comes without an error
    // still raises.
    if (!stored || error) {
        RaiseFor(error, watchdog, Bound);
    }
}

std::optional<std::string> TKeyring::Lookup(const std::string& server, const std::string& user) const {
    TCancelAfter watchdog(Bound);
    RequireSessionBus(watchdog, Bound);
    const auto attributes = Attributes(server, user);
    GError* raw = nullptr;
    std::unique_ptr<SecretValue, TValueUnref> value(
        secret_password_lookupv_binary_sync(&PasswordSchema, attributes.get(), watchdog.Get(), &raw));
    TError error(raw);
    if (error) {
        RaiseFor(error, watchdog, Bound);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    // The returned length lets binary bytes, NULs included, pass whole into the string.
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

bool TKeyring::Clear(const std::string& server, const std::string& user) const {
    TCancelAfter watchdog(Bound);
    RequireSessionBus(watchdog, Bound);
    const auto attributes = Attributes(server, user);
    GError* raw = nullptr;
    // Clearing that matches no item is no error: removed is simply false then.
    const gboolean removed = secret_password_clearv_sync(&PasswordSchema, attributes.get(), watchdog.Get(), &raw);
    TError error(raw);
    if (error) {
        RaiseFor(error, watchdog, Bound);
    }
    return removed != FALSE;
}
