// The portal's file dialogs against a private session bus that the test
// starts, with a stub FileChooser answering on it: dismissed, chosen (the
// URI decoded), failed, and no portal at all.
#include "state/file_worker.hpp"
#include "state/portal_file_dialogs.hpp"

#include "file_worker_support.hpp"
#include "performance_fixtures.hpp"

#include <base_core/testing/private_bus.hpp>
#include <base_core/testing/temp_dir.hpp>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace portal_file_dialogs_test {

using namespace lutmora::state;
using file_worker_test::wait_for;
using test_support::TempDir;

// What the stub was asked: the method, title, handle token, proposed name
// and the first filter's name and pattern.
struct Asked {
    std::string method;
    std::string title;
    // The last part of the request's object path, on which answer() sends the Response. It stays
    // empty when the call carries no handle_token.
    std::string token;
    std::string current_name;
    std::string filter_name;
    std::string filter_pattern;
};

// Walks the a{sv} options of one call, with `dict` standing on the array itself. Keys other than
// the three known ones are skipped, so their fields in `asked` stay empty. Value types are not
// checked: the caller must send strings for the two names and at least one filter with one
// pattern.
void read_options(DBusMessageIter& dict, Asked& asked) {
    DBusMessageIter entries;
    dbus_message_iter_recurse(&dict, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        DBusMessageIter value;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &value);
        const std::string name = key;
        if (name == "handle_token" || name == "current_name") {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&value, &text);
            (name == "handle_token" ? asked.token : asked.current_name) = text;
        } else if (name == "filters") {
            // The value has the type a(sa(us)): each filter is a name and a list of (kind,
            // pattern) pairs. Each recursion lands on the first element, so of [("Lutmora
            // project", [(0, "*.lutmora")])] the name is read, then the kind stepped over, then
            // the pattern read. Further filters and patterns are ignored.
            DBusMessageIter filters;
            DBusMessageIter filter;
            DBusMessageIter patterns;
            DBusMessageIter pattern;
            dbus_message_iter_recurse(&value, &filters);
            dbus_message_iter_recurse(&filters, &filter);
            const char* text = nullptr;
            dbus_message_iter_get_basic(&filter, &text);
            asked.filter_name = text;
            dbus_message_iter_next(&filter);
            dbus_message_iter_recurse(&filter, &patterns);
            dbus_message_iter_recurse(&patterns, &pattern);
            dbus_message_iter_next(&pattern); // past the glob kind
            dbus_message_iter_get_basic(&pattern, &text);
            asked.filter_pattern = text;
        }
    }
}

// Leaves every request unanswered, as a dialog the user has not closed yet.
constexpr std::uint32_t never_answer = 99;

// A FileChooser that answers every call with `response` and, for 0, `uri`;
// it counts the requests closed by their caller.
class StubPortal {
public:
    // Takes the portal's name before returning, so a dialog opened after construction finds the
    // stub on the bus. A failure here is recorded without stopping the test, and the object can
    // still be destroyed.
    StubPortal(const std::string& address, std::uint32_t response, std::string uri)
        : response_(response), uri_(std::move(uri)) {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared within the process, so the destructor may close it.
        // It does not register itself with the bus, hence dbus_bus_register before the name is
        // requested.
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ == nullptr || !dbus_bus_register(connection_, &error) ||
            dbus_bus_request_name(connection_, "org.freedesktop.portal.Desktop",
                                  DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            ADD_FAILURE() << "the stub portal could not take its name";
        }
        dbus_error_free(&error);
        // Started last, once the connection is set up. From here until the join in the destructor
        // only this thread uses the connection.
        thread_ = std::thread([this] { serve(); });
    }
    StubPortal(const StubPortal&) = delete;
    StubPortal& operator=(const StubPortal&) = delete;
    // The thread is joined before the connection is touched, so the two never use it at once. The
    // join waits for serve() to see stop_, which its 20 ms read timeout allows even on a silent
    // bus.
    ~StubPortal() {
        stop_ = true;
        thread_.join();
        if (connection_ != nullptr) {
            // Released with the daemon's answer awaited: a closed connection
            // gives its name up only once the daemon gets to it, and the
            // next stub on the same bus asks for the name at once.
            dbus_bus_release_name(connection_, "org.freedesktop.portal.Desktop", nullptr);
            // libdbus requires a private connection to be closed before its last reference is
            // dropped.
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    // Returns a copy made under the lock, because tests poll this while the stub's thread may be
    // appending.
    [[nodiscard]] std::vector<Asked> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    [[nodiscard]] int closed() const { return closed_.load(); }

private:
    // Reads for at most 20 ms at a time so that stop_ is noticed, and ends as well when the bus
    // disconnects. One read may bring in several messages, so the queue is emptied before the
    // next. Popped messages belong to this loop, which drops them after answer().
    void serve() {
        while (!stop_ && connection_ != nullptr && dbus_connection_read_write(connection_, 20)) {
            while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
                answer(message);
                dbus_message_unref(message);
            }
        }
    }

    // Plays the portal's two-step protocol: the method return hands over the request's object
    // path, and the outcome follows as a Response signal on that path. Messages that are neither
    // Close, SaveFile nor OpenFile, such as the bus's own signals, are ignored.
    void answer(DBusMessage* call) {
        if (dbus_message_is_method_call(call, "org.freedesktop.portal.Request", "Close")) {
            ++closed_;
            return;
        }
        const char* interface = "org.freedesktop.portal.FileChooser";
        const bool save = dbus_message_is_method_call(call, interface, "SaveFile");
        if (!save && !dbus_message_is_method_call(call, interface, "OpenFile")) {
            return;
        }
        Asked asked;
        asked.method = save ? "SaveFile" : "OpenFile";
        // Both methods take the parent window, the title and the options in that order, so one
        // reading serves both.
        DBusMessageIter args;
        dbus_message_iter_init(call, &args);
        dbus_message_iter_next(&args); // the parent window
        const char* title = nullptr;
        dbus_message_iter_get_basic(&args, &title);
        asked.title = title;
        dbus_message_iter_next(&args);
        read_options(args, asked);
        // Builds the path the portal convention lets a caller work out before it calls. A sender
        // ":1.5" loses its colon and becomes "1_5", so token "t" gives ".../request/1_5/t". Any
        // other path would leave the caller listening in the wrong place.
        std::string sender = dbus_message_get_sender(call) + 1;
        std::ranges::replace(sender, '.', '_');
        const std::string path =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + asked.token;
        {
            // Recorded before any reply goes out, so a test that has received a dialog's outcome
            // also finds the call in asked().
            std::lock_guard lock(mutex_);
            asked_.push_back(asked);
        }

        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* handle = path.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
        dbus_connection_send(connection_, reply, nullptr);
        dbus_message_unref(reply);
        // The call itself is still answered with its handle, so the caller has an open request to
        // close; only the Response is withheld. Sending merely queues the message, hence the flush
        // before returning.
        if (response_ == never_answer) {
            dbus_connection_flush(connection_);
            return;
        }

        DBusMessage* signal =
            dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter out;
        DBusMessageIter results;
        dbus_message_iter_init_append(signal, &out);
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &response_);
        // The dictionary is opened for every response, so the signal keeps its ua{sv} signature
        // even when a dismissed or failed dialog has no results.
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        // Builds {"uris": <[uri]>}, an array of strings inside a variant inside a dictionary
        // entry. The containers must be closed innermost first.
        if (response_ == 0) {
            DBusMessageIter entry;
            DBusMessageIter variant;
            DBusMessageIter uris;
            const char* key = "uris";
            const char* uri = uri_.c_str();
            dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
            dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &uri);
            dbus_message_iter_close_container(&variant, &uris);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&results, &entry);
        }
        dbus_message_iter_close_container(&out, &results);
        dbus_connection_send(connection_, signal, nullptr);
        dbus_message_unref(signal);
        dbus_connection_flush(connection_);
    }

    // response_ and uri_ are set before the thread starts and never changed, so they need no lock.
    // mutex_ guards asked_ alone.
    std::uint32_t response_;
    std::string uri_;
    DBusConnection* connection_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::mutex mutex_;
    std::vector<Asked> asked_;
    std::thread thread_;
};

TEST(PortalFileDialogs, TheStubsAnswersThroughTheFileWorker) {
    const TempDir dir;
    const base_core::testing::PrivateBus bus(dir.path());
    if (!bus.running()) {
        GTEST_SKIP() << "no private D-Bus daemon on this machine: " << bus.failure();
    }
    // The name is percent-encoded here and looked up with a real space below, so the save lands in
    // the expected file only if the URI is decoded.
    const std::string uri = "file://" + dir.path("My%20Song.lutmora");

    {
        SCOPED_TRACE("chosen");
        // Declared before the worker and therefore destroyed after it, so the stub is still on the
        // bus while the worker winds down.
        StubPortal portal(bus.address(), 0, uri);
        FileWorker worker = FileWorker::start(std::make_shared<PortalFileDialogs>(bus.address()));
        ASSERT_TRUE(worker.submit(
            SaveFileRequest{performance_test::progression(1, 4, 120), {}, "Lutmora project"}, 0));
        const FileCompletion completion = wait_for(worker);
        const auto* saved = std::get_if<FileSaved>(&completion.result);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->path, dir.path("My Song.lutmora"));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path("My Song.lutmora")));
        const std::vector<Asked> asked = portal.asked();
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0].method, "SaveFile");
        EXPECT_EQ(asked[0].current_name, "Untitled.lutmora");
        EXPECT_EQ(asked[0].filter_name, "Lutmora project");
        EXPECT_EQ(asked[0].filter_pattern, "*.lutmora");
        EXPECT_FALSE(asked[0].token.empty());
    }
    {
        SCOPED_TRACE("dismissed");
        // Response 1 is the portal's code for a dialog the user cancelled; it must arrive as
        // FileCancelled and not as a failure.
        StubPortal portal(bus.address(), 1, "");
        FileWorker worker = FileWorker::start(std::make_shared<PortalFileDialogs>(bus.address()));
        ASSERT_TRUE(worker.submit(OpenFileRequest{"Lutmora project", {}}, 0));
        EXPECT_TRUE(std::holds_alternative<FileCancelled>(wait_for(worker).result));
        ASSERT_EQ(portal.asked().size(), 1U);
        EXPECT_EQ(portal.asked()[0].method, "OpenFile");
    }
}

// Covers a dialog that gets no Response: the shutdown itself has to end the wait, report a
// cancellation and close the request on the portal's side.
TEST(PortalFileDialogs, ShuttingDownClosesADialogStillOpen) {
    const TempDir dir;
    const base_core::testing::PrivateBus bus(dir.path());
    if (!bus.running()) {
        GTEST_SKIP() << "no private D-Bus daemon on this machine: " << bus.failure();
    }
    StubPortal portal(bus.address(), never_answer, "");
    FileWorker worker = FileWorker::start(std::make_shared<PortalFileDialogs>(bus.address()));
    ASSERT_TRUE(worker.submit(OpenFileRequest{"Lutmora project", {}}, 0));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Shutdown must wait until the stub has seen the call. Requested earlier, it could come before
    // a dialog exists, and there would be no request to close. The same 30-second deadline bounds
    // both polling loops.
    while (portal.asked().empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(portal.asked().size(), 1U);
    worker.request_shutdown();
    EXPECT_TRUE(std::holds_alternative<FileCancelled>(wait_for(worker).result));
    // The stub counts Close on its own thread, which may happen after the worker has delivered its
    // completion, so the count is polled.
    while (portal.closed() == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(portal.closed(), 1);
}

TEST(PortalFileDialogs, AnAnswerWithoutALocalFileOrAnErrorFails) {
    const TempDir dir;
    const base_core::testing::PrivateBus bus(dir.path());
    if (!bus.running()) {
        GTEST_SKIP() << "no private D-Bus daemon on this machine: " << bus.failure();
    }
    struct Case {
        std::uint32_t response;
        std::string uri;
        std::string outcome;
    };
    // Response 2 fails by its code alone. Response 0 reports success, but an https URI names no
    // local file, so it has to fail with a different message.
    const Case cases[] = {
        {2, "", "The file dialog ended with an error"},
        {0, "https://example.invalid/a.lutmora", "The file dialog did not return a local file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        StubPortal portal(bus.address(), c.response, c.uri);
        // The dialogs are called directly, without a worker, so the exact failure message can be
        // compared.
        PortalFileDialogs dialogs(bus.address());
        EXPECT_EQ(dialogs.open_file({"Lutmora project", "lutmora"}, {}),
                  DialogOutcome(DialogFailed{c.outcome}));
    }
}

TEST(PortalFileDialogs, NoPortalOnTheBusFailsNamingTheCause) {
    const TempDir dir;
    const base_core::testing::PrivateBus bus(dir.path());
    if (!bus.running()) {
        GTEST_SKIP() << "no private D-Bus daemon on this machine: " << bus.failure();
    }
    PortalFileDialogs dialogs(bus.address());
    const DialogOutcome outcome = dialogs.save_file({"Practice export", "wav"}, "practice.wav", {});
    const auto* failed = std::get_if<DialogFailed>(&outcome);
    ASSERT_NE(failed, nullptr);
    // The text after the colon is the bus daemon's own error for a name that nobody owns and no
    // service file can start.
    EXPECT_EQ(failed->message,
              "The desktop file dialog is unavailable: The name org.freedesktop.portal.Desktop "
              "was not provided by any .service files");

    // No socket exists at this path, so connecting fails before any portal is looked for. Only the
    // prefix is compared, since the cause comes from the connection attempt.
    PortalFileDialogs nowhere("unix:path=" + dir.path("no-bus"));
    const DialogOutcome no_bus = nowhere.open_file({"Lutmora project", "lutmora"}, {});
    const auto* cause = std::get_if<DialogFailed>(&no_bus);
    ASSERT_NE(cause, nullptr);
    EXPECT_TRUE(cause->message.starts_with("The desktop file dialog is unavailable: "))
        << cause->message;
}

TEST(PortalFileDialogs, FileUrisBecomeLocalPaths) {
    struct Case {
        const char* uri;
        const char* path;
    };
    // An empty host and "localhost" are local; another host or scheme gives an empty path. "%25"
    // becomes "%" and is not decoded again, while "%2." lacks a second hex digit and stays as
    // written. The bytes E6 AD 8C come through as one UTF-8 character.
    const Case cases[] = {
        {"file:///home/ana/My%20Song.lutmora", "/home/ana/My Song.lutmora"},
        {"file://localhost/tmp/a%2Fb.wav", "/tmp/a/b.wav"},
        {"file:///tmp/100%25.wav", "/tmp/100%.wav"},
        {"file:///tmp/odd%2.wav", "/tmp/odd%2.wav"},
        {"file:///tmp/%E6%AD%8C.mid", "/tmp/\xE6\xAD\x8C.mid"},
        {"file://server/share/a.wav", ""},
        {"https://example.invalid/a.wav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(local_path_of_uri(c.uri), c.path);
    }
}

} // namespace portal_file_dialogs_test
} // namespace
