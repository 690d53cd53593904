// Recovery sessions laid out by hand in a test's own directory: session
// directories with their ownership file, markers and snapshot envelopes
// written as another instance would have left them.
#pragma once

#include "temp_dir.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/json/writer.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/infra/recovery/records.hpp>
#include <lutmora_engine/infra/recovery/store_directory.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace recovery_fixtures {

using lutmora_engine::Document;
namespace json = lutmora_engine::json;
namespace json_value = lutmora_engine::json_value;
namespace recovery = lutmora_engine::recovery;

// A valid document told apart by its tempo.
inline Document document_at_bpm(std::uint16_t bpm) {
    // The tempo is not checked here: a caller may pass a bpm that reading back refuses, as the
    // envelope tests do with 10. The other members keep their defaults, so two such documents
    // differ in nothing but their bpm.
    Document document;
    document.bpm = bpm;
    return document;
}

inline const char* disposition_name(recovery::Disposition disposition) {
    switch (disposition) {
    case recovery::Disposition::Unsaved:
        return "Unsaved";
    case recovery::Disposition::Saved:
        return "Saved";
    case recovery::Disposition::Discarded:
        return "Discarded";
    }
    // Reached only by a value outside the enumerators handled above; it gives the function a
    // result on every path.
    return "Unsaved";
}

// The compact marker text the store writes.
inline std::string marker_text(const std::string& session, std::uint64_t through,
                               recovery::Disposition disposition) {
    // The session is pasted in without JSON escaping, so it must hold no quote or backslash.
    // Session session-a, through 4 and Saved give
    // {"schema":1,"session_id":"session-a","through_revision":4,"disposition":"Saved"}.
    return "{\"schema\":1,\"session_id\":\"" + session +
           "\",\"through_revision\":" + std::to_string(through) + ",\"disposition\":\"" +
           disposition_name(disposition) + "\"}";
}

// An envelope's members as a test lays them out (pretty, in key order).
struct EnvelopeFields {
    std::string session_id;
    std::uint64_t revision = 1;
    std::uint64_t saved_at_unix_ms = 1'700'000'000'000;
    json_value::Value source; // null, or a stored path object
    // Held as a JSON value and not as a Document, so that a test can put in a document of an older
    // schema, or one that is no valid document.
    json_value::Value document = lutmora_engine::project_json::to_value(Document{});
    // The envelope's own schema number, independent of the "schema" member inside the document.
    std::uint64_t schema = 1;
};

inline json_value::Value utf8_source(const std::string& path) {
    json_value::Object object;
    object.insert("encoding", json_value::Value::string("Utf8"));
    object.insert("value", json_value::Value::string(path));
    return json_value::Value::object(std::move(object));
}

// Writes the fields as they are given and checks nothing, so a wrong schema, a foreign session or
// a malformed document reaches the file for the reader to refuse.
inline std::string envelope_text(const EnvelopeFields& fields) {
    json_value::Object object;
    object.insert("schema", json_value::Value::unsigned_integer(fields.schema));
    object.insert("session_id", json_value::Value::string(fields.session_id));
    object.insert("revision", json_value::Value::unsigned_integer(fields.revision));
    object.insert("saved_at_unix_ms", json_value::Value::unsigned_integer(fields.saved_at_unix_ms));
    object.insert("source", fields.source);
    object.insert("document", fields.document);
    return json_value::to_text(json_value::Value::object(std::move(object)), json::Layout::Pretty);
}

// One session directory under `root`, as an ended instance leaves it.
class SessionLayout {
public:
    SessionLayout(std::string root, std::string name)
        : root_(std::move(root)), name_(std::move(name)) {
        // Missing parents are created too, and a directory that already exists is accepted. The
        // mode is set afterwards because creation is subject to the umask; 0700 leaves access to
        // the owner alone.
        std::filesystem::create_directories(directory());
        ::chmod(directory().c_str(), 0700);
    }

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] std::string directory() const { return root_ + "/" + name_; }
    [[nodiscard]] std::string path(const std::string& entry) const {
        return directory() + "/" + entry;
    }

    // Creates the ownership file but takes no lock on it, so the session looks ended and can still
    // be claimed. Like the other with_ methods it returns the same object, so calls can be
    // chained.
    SessionLayout& with_ownership() {
        test_support::write_file(path("ownership.lock"), "");
        return *this;
    }
    SessionLayout& with_snapshot(std::uint64_t revision, std::uint64_t saved_at_unix_ms = 1000,
                                 Document document = Document{}) {
        // The envelope names the same session as its directory. A test that wants something else
        // in the file writes its text through with_file.
        EnvelopeFields fields;
        fields.session_id = name_;
        fields.revision = revision;
        fields.saved_at_unix_ms = saved_at_unix_ms;
        fields.document = lutmora_engine::project_json::to_value(document);
        test_support::write_file(path("snapshot.recovery.json"), envelope_text(fields));
        return *this;
    }
    SessionLayout& with_state(std::uint64_t through, recovery::Disposition disposition) {
        test_support::write_file(path("state.json"), marker_text(name_, through, disposition));
        return *this;
    }
    SessionLayout& with_dismissal(std::uint64_t through) {
        // A dismissal has the same form as a state marker with the disposition fixed to Discarded;
        // the file name tells the two apart.
        test_support::write_file(path("dismissed.json"),
                                 marker_text(name_, through, recovery::Disposition::Discarded));
        return *this;
    }
    SessionLayout& with_file(const std::string& entry, const std::string& content) {
        test_support::write_file(path(entry), content);
        return *this;
    }

private:
    std::string root_;
    std::string name_;
};

// An opened directory, failing the test when it cannot be opened.
inline recovery::StoreDirectory opened(const std::string& path) {
    auto directory = recovery::StoreDirectory::open(path);
    EXPECT_TRUE(directory.has_value()) << path;
    if (!directory) {
        // EXPECT_TRUE records the failure but does not leave the function, which must still return
        // an open directory. The root directory stands in, so the caller runs on in a test that
        // has already failed.
        return std::move(recovery::StoreDirectory::open("/").value());
    }
    return std::move(*directory);
}

} // namespace recovery_fixtures
