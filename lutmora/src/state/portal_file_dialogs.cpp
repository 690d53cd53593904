// The portal's FileChooser over libdbus: one private connection per dialog,
// the Response subscribed to first, then the call, then the wait.
#include "state/portal_file_dialogs.hpp"

#include <base_core/utf8.hpp>

#include <dbus/dbus.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace lutmora::state {
namespace {

// The call to open a dialog is addressed to these first three names. The answer and a later Close
// belong to the Request object instead, which has its own interface and a path made for each
// dialog.
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr std::string_view request_path_prefix = "/org/freedesktop/portal/desktop/request/";
// How long the portal may take to accept the call (the dialog itself waits
// for the user as long as it takes).
constexpr int call_timeout_ms = 25'000;
// How often the wait for the answer looks at the cancel test.
constexpr int wait_slice_ms = 100;

// This prefix opens the failures met before the portal has accepted the call. The three sentences
// after it are for failures while waiting for the answer or reading it.
constexpr std::string_view unavailable_prefix = "The desktop file dialog is unavailable: ";
constexpr std::string_view no_local_file = "The file dialog did not return a local file";
constexpr std::string_view dialog_failed = "The file dialog ended with an error";
constexpr std::string_view connection_lost = "The desktop portal closed the connection";

// A private connection must be closed before its last reference is dropped, so the order of the
// two calls matters. libdbus forbids closing a shared connection this way, so only connections
// opened as private may be held in this type.
struct ConnectionClose {
    void operator()(DBusConnection* connection) const noexcept {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

struct MessageUnref {
    void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A DBusError freed with its scope.
struct Error {
    // libdbus needs the error initialised before first use and still unset whenever it is passed
    // to another call. It may own the message text, so a copy would free that text twice; hence no
    // copying.
    DBusError error;
    Error() { dbus_error_init(&error); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { dbus_error_free(&error); }
    [[nodiscard]] bool set() const { return dbus_error_is_set(&error) != 0; }
    [[nodiscard]] std::string text() const {
        return error.message != nullptr ? error.message : "unknown D-Bus error";
    }
};

[[nodiscard]] DialogOutcome unavailable(std::string_view cause) {
    return DialogFailed{fmt::format("{}{}", unavailable_prefix, cause)};
}

// The bus name ":1.42" as a request path element, "1_42".
[[nodiscard]] std::string sender_element(std::string_view unique_name) {
    if (unique_name.starts_with(':')) {
        unique_name.remove_prefix(1);
    }
    std::string element(unique_name);
    std::ranges::replace(element, '.', '_');
    return element;
}

void append_string(DBusMessageIter& iter, const std::string& text) {
    const char* value = text.c_str();
    // libdbus takes the address of the pointer, not the text itself, which is why a named local is
    // needed. The text is copied into the message, so the caller's string may go afterwards.
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &value);
}

// One "name" → string entry of an a{sv}.
void append_string_entry(DBusMessageIter& dict, const char* name, const std::string& text) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    // Containers are built outside in and closed inside out: the entry holds the key and a
    // variant, the variant the string. While an inner container is open, the outer iterator must
    // not be appended to.
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
    append_string(variant, text);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

// "filters" → [(name, [(0, "*.ext")])]: one glob filter.
void append_filters_entry(DBusMessageIter& dict, const DialogFilter& filter) {
    const char* name = "filters";
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter filters;
    DBusMessageIter one;
    DBusMessageIter patterns;
    DBusMessageIter pattern;
    // An entry whose extension is "lutmora" ends up holding one filter with the single pattern
    // "*.lutmora". Variants and arrays are opened with the signature of their contents and must
    // receive exactly that, while structs and dict entries take a null signature.
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa(us))", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &filters);
    dbus_message_iter_open_container(&filters, DBUS_TYPE_STRUCT, nullptr, &one);
    append_string(one, filter.name);
    dbus_message_iter_open_container(&one, DBUS_TYPE_ARRAY, "(us)", &patterns);
    dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
    // The type must be the 32-bit D-Bus integer, since libdbus reads four bytes through the
    // address given.
    const dbus_uint32_t glob = 0;
    dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &glob);
    // The extension comes without its dot, which is added here.
    append_string(pattern, "*." + filter.extension);
    dbus_message_iter_close_container(&patterns, &pattern);
    dbus_message_iter_close_container(&one, &patterns);
    dbus_message_iter_close_container(&filters, &one);
    dbus_message_iter_close_container(&variant, &filters);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

// The first string of the "uris" member of a Response's results.
[[nodiscard]] std::optional<std::string> first_uri(DBusMessageIter& results) {
    if (dbus_message_iter_get_arg_type(&results) != DBUS_TYPE_ARRAY) {
        return std::nullopt;
    }
    DBusMessageIter entries;
    dbus_message_iter_recurse(&results, &entries);
    // Past the last entry the type reads as invalid, which ends the loop; an empty array never
    // enters it.
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) {
            continue;
        }
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // The order of these tests matters: the key is compared first, and only then does the
        // iterator step on to the value, whose type is checked last. An entry without a value is
        // skipped like one with another key.
        if (std::string_view(key) != "uris" || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) {
            continue;
        }
        DBusMessageIter variant;
        dbus_message_iter_recurse(&entry, &variant);
        // A "uris" entry of the wrong shape ends the search instead of moving on to later entries.
        // An empty list ends the same way at the next type check, as its first element reads as
        // invalid.
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) {
            return std::nullopt;
        }
        DBusMessageIter uris;
        dbus_message_iter_recurse(&variant, &uris);
        if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) {
            return std::nullopt;
        }
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        // The pointer belongs to the message, so the text is copied out before the message is
        // released.
        return std::string(uri);
    }
    return std::nullopt;
}

// The outcome a Response signal carries.
[[nodiscard]] DialogOutcome outcome_of(DBusMessage* response) {
    DBusMessageIter args;
    // The type is checked before the value is read, because reading a basic value writes it
    // straight into `code` without converting it.
    if (!dbus_message_iter_init(response, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32) {
        return DialogFailed{std::string(dialog_failed)};
    }
    dbus_uint32_t code = 0;
    dbus_message_iter_get_basic(&args, &code);
    if (code == 1) {
        return DialogDismissed{};
    }
    if (code != 0) {
        return DialogFailed{std::string(dialog_failed)};
    }
    // The result of this step can be ignored: with no second argument the type reads as invalid
    // and `first_uri` returns nothing.
    dbus_message_iter_next(&args);
    const auto uri = first_uri(args);
    // A missing URI, another scheme and another host all come out as an empty path, so the single
    // test below covers them.
    const std::string path = uri ? local_path_of_uri(*uri) : std::string();
    if (path.empty()) {
        return DialogFailed{std::string(no_local_file)};
    }
    return DialogChosen{path};
}

[[nodiscard]] std::string response_rule(const std::string& path) {
    // The path is part of the rule, so the bus does not have to pass on the responses to other
    // programs' dialogs.
    return fmt::format("type='signal',interface='{}',member='Response',path='{}'",
                       request_interface, path);
}

// On failure `cause` receives the text and nothing is returned; on success `cause` is left alone.
[[nodiscard]] std::optional<Connection> connect(const std::string& address, std::string& cause) {
    Error error;
    DBusConnection* raw = address.empty()
                              ? dbus_bus_get_private(DBUS_BUS_SESSION, &error.error)
                              : dbus_connection_open_private(address.c_str(), &error.error);
    if (raw == nullptr) {
        cause = error.text();
        return std::nullopt;
    }
    // A lost bus ends the dialog, never the program.
    dbus_connection_set_exit_on_disconnect(raw, FALSE);
    // Owned from here on, so a failed registration below also closes the connection.
    Connection connection(raw);
    // A connection opened by address has not yet said hello to the bus and has no unique name
    // until it registers. The session bus call above does this itself.
    if (!address.empty() && !dbus_bus_register(raw, &error.error)) {
        cause = error.text();
        return std::nullopt;
    }
    return connection;
}

} // namespace

// In "a%20b" the digits 2 and 0 give 2 * 16 + 0 = 32, a space. A "%2" at the very end lacks its
// second digit and is copied unchanged. The result is never longer than the input, so the reserved
// size is enough.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = base_core::ascii_hex_value(text[i + 1]);
            const int low = base_core::ascii_hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                // Together with the loop's own step this passes all three characters. Decoded
                // bytes are not looked at again, so "%2541" becomes "%41" and not "A".
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

std::string local_path_of_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme)) {
        return {};
    }
    uri.remove_prefix(scheme.size());
    // The slash is part of the test, so a host that merely begins with "localhost" does not match.
    // Only the name is removed, and the slash stays as the start of the path.
    if (uri.starts_with("localhost/")) {
        uri.remove_prefix(std::string_view("localhost").size());
    }
    if (!uri.starts_with('/')) {
        return {}; // another host's file
    }
    // Decoding comes last, so an encoded slash, "%2F", cannot pass for the one that must begin the
    // path.
    return percent_decoded(uri);
}

PortalFileDialogs::PortalFileDialogs(std::string bus_address)
    : bus_address_(std::move(bus_address)) {}

DialogOutcome PortalFileDialogs::save_file(const DialogFilter& filter,
                                           const std::string& proposed_name,
                                           const lutmora_engine::CancelTest& cancelled) {
    return ask("SaveFile", filter, &proposed_name, cancelled);
}

DialogOutcome PortalFileDialogs::open_file(const DialogFilter& filter,
                                           const lutmora_engine::CancelTest& cancelled) {
    return ask("OpenFile", filter, nullptr, cancelled);
}

// Blocks the calling thread until the user answers, the cancel test fires or the connection is
// lost. Each call has its own connection, closed on every return, so calls share only the bus
// address, which is just read, and the token counter.
DialogOutcome PortalFileDialogs::ask(std::string_view method, const DialogFilter& filter,
                                     const std::string* proposed_name,
                                     const lutmora_engine::CancelTest& cancelled) {
    std::string cause;
    auto connection = connect(bus_address_, cause);
    if (!connection) {
        return unavailable(cause);
    }
    DBusConnection* bus = connection->get();
    const char* unique_name = dbus_bus_get_unique_name(bus);
    if (unique_name == nullptr) {
        return unavailable("the bus gave this connection no name");
    }
    // The token only has to differ from call to call, so relaxed ordering is enough.
    const std::string token =
        fmt::format("lutmora{}", next_token_.fetch_add(1, std::memory_order_relaxed));
    // The path is worked out before the portal confirms it: the name ":1.42" and the first token
    // give a path ending in "1_42/lutmora1".
    std::string request_path =
        fmt::format("{}{}/{}", request_path_prefix, sender_element(unique_name), token);

    // Subscribed before the call, so that a fast answer is not missed.
    Error error;
    // Given an error to fill, this waits for the bus to confirm the rule, so the rule is in force
    // before the call goes out.
    dbus_bus_add_match(bus, response_rule(request_path).c_str(), &error.error);
    if (error.set()) {
        return unavailable(error.text());
    }

    const std::string method_name(method);
    Message call(dbus_message_new_method_call(portal_name, portal_path, chooser_interface,
                                              method_name.c_str()));
    if (call == nullptr) {
        return unavailable("out of memory");
    }
    DBusMessageIter args;
    dbus_message_iter_init_append(call.get(), &args);
    append_string(args, ""); // no parent window
    // The second argument is the dialog's title, for which the filter's name serves.
    append_string(args, filter.name);
    DBusMessageIter options;
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    // This must be the token used in `request_path`, since the portal builds the request's path
    // from it.
    append_string_entry(options, "handle_token", token);
    if (proposed_name != nullptr) {
        append_string_entry(options, "current_name", *proposed_name);
    }
    append_filters_entry(options, filter);
    dbus_message_iter_close_container(&args, &options);

    // Null means an error reply, a timeout or a lost connection, with the text in `error`. A
    // Response that arrives during this wait stays queued for the loop below.
    Message reply(
        dbus_connection_send_with_reply_and_block(bus, call.get(), call_timeout_ms, &error.error));
    if (reply == nullptr) {
        return unavailable(error.text());
    }
    // The handle points into `reply`, so it is copied into `request_path`. If it cannot be read,
    // the predicted path stays in use.
    const char* handle = nullptr;
    if (dbus_message_get_args(reply.get(), &error.error, DBUS_TYPE_OBJECT_PATH, &handle,
                              DBUS_TYPE_INVALID) &&
        request_path != handle) {
        // An older portal chose its own request path: listen there as well.
        request_path = handle;
        dbus_bus_add_match(bus, response_rule(request_path).c_str(), nullptr);
    }

    for (;;) {
        // The test may be empty; then only an answer or a lost connection ends the wait.
        if (cancelled && cancelled()) {
            Message close(dbus_message_new_method_call(portal_name, request_path.c_str(),
                                                       request_interface, "Close"));
            if (close != nullptr) {
                // The connection is closed on return, so the queued Close must be flushed first or
                // it might never leave.
                dbus_connection_send(bus, close.get(), nullptr);
                dbus_connection_flush(bus);
            }
            return DialogDismissed{};
        }
        // Returns after at most one slice even when nothing arrives, so that the cancel test is
        // looked at again. False means the connection is gone.
        if (!dbus_connection_read_write(bus, wait_slice_ms)) {
            return DialogFailed{std::string(connection_lost)};
        }
        // One read can bring in several messages, so the queue is emptied before the next wait.
        // Other messages, such as the bus's own signals, are released and ignored.
        while (DBusMessage* raw = dbus_connection_pop_message(bus)) {
            const Message message(raw);
            const char* path = dbus_message_get_path(raw);
            if (dbus_message_is_signal(raw, request_interface, "Response") && path != nullptr &&
                request_path == path) {
                return outcome_of(raw);
            }
            // libdbus puts this signal in the queue itself when the connection drops; it does not
            // come from the bus.
            if (dbus_message_is_signal(raw, DBUS_INTERFACE_LOCAL, "Disconnected")) {
                return DialogFailed{std::string(connection_lost)};
            }
        }
    }
}

} // namespace lutmora::state
