// Why a project file could not be opened, read or saved, and the sentence
// that says so.
#pragma once

#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/infra/json/error.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace lutmora_engine::project_file {

enum class FailureKind : std::uint8_t {
    System,            // a lookup, open or read failed; carries the system's error text
    NotRegularFile,    // a directory, device, pipe or socket (a link counts by its target)
    ChangedType,       // regular when looked up, not regular once opened
    ExceedsLimit,      // more than 2,097,152 bytes read, or encoded
    Malformed,         // carries the reader's json::Error
    UnsupportedSchema, // carries the header's `schema`, which is not 1, 2 or 3
    NotNativeSchema,   // carries the schema the body was read as (2 or 1)
    Invalid,           // carries the ValidationError of `Document::validate`
    Publish,           // carries the sentence of `atomic_file::publish`
};

struct Failure {
    using Cause =
        std::variant<std::monostate, std::string, json::Error, std::uint32_t, ValidationError>;

    FailureKind kind = FailureKind::System;
    Cause cause{};

    // The display sentence: the system's error text; "The project is not a
    // regular file"; "The project changed type while opening"; "Project
    // exceeds the 2 MiB limit"; the reader's text with its line and column;
    // "Unsupported project schema " and the value; "Expected native schema "
    // and 2 or 1; the validation sentence; or the publishing sentence. Reader
    // and validation sentences are cut to 4096 bytes (`bounded_message`); the
    // system's and the publishing sentences are given whole, for the caller
    // to bound. A kind without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const Failure&, const Failure&) = default;
};

} // namespace lutmora_engine::project_file
