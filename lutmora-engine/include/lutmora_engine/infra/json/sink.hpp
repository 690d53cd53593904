// The receiver of a written JSON value: document text or an untyped value.
#pragma once

#include <cstdint>
#include <string_view>

namespace lutmora_engine::json {

// Every writer of a record or value speaks to a Sink, so the same member list
// produces both the document text and the untyped value. Calls must be
// balanced: a value after each `key` inside an object, one `end_*` per
// `begin_*`. Breaking that is a program fault.
class Sink {
public:
    virtual ~Sink() = default;

    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void unsigned_integer(std::uint64_t value) = 0;
    virtual void signed_integer(std::int64_t value) = 0;
    // A binary32 value: its shortest binary32 text, or widened exactly to
    // binary64 in an untyped value. Not finite: null.
    virtual void binary32(float value) = 0;
    // A binary64 value: its shortest text. Not finite: null.
    virtual void binary64(double value) = 0;
    virtual void string(std::string_view text) = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void begin_object() = 0;
    virtual void key(std::string_view name) = 0;
    virtual void end_object() = 0;

protected:
    Sink() = default;
    Sink(const Sink&) = default;
    Sink& operator=(const Sink&) = default;
};

} // namespace lutmora_engine::json
