// The layout of the pretty JSON text; the numbers and strings are the
// effect buses' routines, one rule for both documents.
#include <synth_core/synth/modular/document/pretty_json.hpp>

#include <fx_core/graph/json_text.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Appends indented JSON to a string as the calls come in, keeping no tree. Values, keys and
// opening brackets go through before_member, which writes the comma, line break and indentation
// they need. open_ holds one flag per open level, true once that level has a member, and
// after_key_ makes the next value follow its key on the same line.
void PrettyJsonWriter::before_member() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (open_.empty()) {
        return;
    }
    // The first member of a level gets only the line break, later ones a comma first; at depth two
    // the indentation is 2 * indent_width spaces.
    out_->append(open_.back() ? ",\n" : "\n");
    open_.back() = true;
    out_->append(open_.size() * indent_width, ' ');
}

void PrettyJsonWriter::open(char bracket) {
    before_member();
    out_->push_back(bracket);
    // Pushed after before_member, so that the bracket is placed as a member of its parent level.
    open_.push_back(false);
}

void PrettyJsonWriter::close(char bracket) {
    LUTMORA_INVARIANT(!open_.empty() && !after_key_, "a JSON level closes only when one is open");
    // Read before the pop, so an empty level closes directly, as {} or []; otherwise the bracket
    // is indented at the parent's depth.
    const bool had_members = open_.back();
    open_.pop_back();
    if (had_members) {
        out_->push_back('\n');
        out_->append(open_.size() * indent_width, ' ');
    }
    out_->push_back(bracket);
}

void PrettyJsonWriter::begin_object() {
    open('{');
}

void PrettyJsonWriter::end_object() {
    close('}');
}

void PrettyJsonWriter::begin_array() {
    open('[');
}

void PrettyJsonWriter::end_array() {
    close(']');
}

void PrettyJsonWriter::key(std::string_view name) {
    LUTMORA_INVARIANT(!open_.empty() && !after_key_, "a JSON key stands inside an open object");
    before_member();
    fx_core::json::append_quoted(*out_, name);
    out_->append(": ");
    after_key_ = true;
}

void PrettyJsonWriter::string(std::string_view text) {
    before_member();
    fx_core::json::append_quoted(*out_, text);
}

void PrettyJsonWriter::number(float value) {
    before_member();
    fx_core::json::append_number(*out_, value);
}

void PrettyJsonWriter::number(double value) {
    before_member();
    fx_core::json::append_number(*out_, value);
}

void PrettyJsonWriter::unsigned_number(std::uint64_t value) {
    before_member();
    out_->append(std::to_string(value));
}

void PrettyJsonWriter::signed_number(std::int64_t value) {
    before_member();
    out_->append(std::to_string(value));
}

void PrettyJsonWriter::boolean(bool value) {
    before_member();
    out_->append(value ? "true" : "false");
}

void PrettyJsonWriter::null() {
    before_member();
    out_->append("null");
}

} // namespace synth_core::modular
