// Writing the charts' elements: one line, no white space between elements,
// attributes in the order given, numbers as plain decimal integers.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lutmora_engine::charts {

// One attribute, its value already in final form: a number, a fixed word or
// text the caller escaped.
struct Attribute {
    std::string_view name;
    std::string value;

    Attribute(std::string_view attribute_name, std::string attribute_value)
        : name(attribute_name), value(std::move(attribute_value)) {}
    Attribute(std::string_view attribute_name, std::string_view attribute_value)
        : name(attribute_name), value(attribute_value) {}
    Attribute(std::string_view attribute_name, const char* attribute_value)
        : name(attribute_name), value(attribute_value) {}
    template <std::integral Number>
    Attribute(std::string_view attribute_name, Number number)
        : name(attribute_name), value(std::to_string(number)) {}
};

// In the order they are written.
using Attributes = std::vector<Attribute>;

inline void append_attributes(std::string& out, const Attributes& attributes) {
    for (const Attribute& attribute : attributes) {
        out += ' ';
        out += attribute.name;
        out += "=\"";
        out += attribute.value;
        out += '"';
    }
}

// "<name a="…" …>"
inline void open_element(std::string& out, std::string_view name,
                         const Attributes& attributes = {}) {
    out += '<';
    out += name;
    append_attributes(out, attributes);
    out += '>';
}

// "<name a="…" …/>", for the elements without content.
inline void empty_element(std::string& out, std::string_view name, const Attributes& attributes) {
    out += '<';
    out += name;
    append_attributes(out, attributes);
    out += "/>";
}

inline void close_element(std::string& out, std::string_view name) {
    out += "</";
    out += name;
    out += '>';
}

// "<name>escaped text</name>"; `escaped` must already be escaped.
inline void text_element(std::string& out, std::string_view name, std::string_view escaped,
                         const Attributes& attributes = {}) {
    open_element(out, name, attributes);
    out += escaped;
    close_element(out, name);
}

} // namespace lutmora_engine::charts
