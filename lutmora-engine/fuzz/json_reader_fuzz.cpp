// Feeds arbitrary bytes to the strict JSON reader: the untyped reader, the
// sample records and the project document with each of its records. Nothing
// may crash; every failure must point inside the input; whatever reads must
// write and read back as the same value, and a project document read from
// any input must survive its own validation.
#include "round_trip.hpp"
#include "sample_records.hpp"

#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace json = lutmora_engine::json;
namespace json_value = lutmora_engine::json_value;
namespace project_json = lutmora_engine::project_json;

using lutmora_fuzz::check_failure;
using lutmora_fuzz::check_record;

void check_untyped(std::string_view input) {
    const auto value = json_value::from_slice(input);
    if (!value) {
        check_failure(value.error(), input);
        return;
    }
    for (const json::Layout layout : {json::Layout::Pretty, json::Layout::Compact}) {
        const std::string written = json_value::to_text(*value, layout);
        const auto reread = json_value::from_slice(written);
        LUTMORA_INVARIANT(reread.has_value() && *reread == *value,
                          "an untyped value reads back from its own text");
        LUTMORA_INVARIANT(json_value::to_text(*reread, layout) == written,
                          "an untyped value's text is stable");
    }
}

void check_sample(std::string_view input) {
    const auto value = json::from_slice<sample::SampleCodec>(input);
    if (!value) {
        check_failure(value.error(), input);
        return;
    }
    // A binary32 beyond its range reads as infinite and is written as null,
    // which validation refuses later; only finite samples round-trip.
    if (std::isfinite(value->gain)) {
        check_record<sample::SampleCodec>(input);
    }
}

// The project document and every record and enumeration it is made of.
void check_project(std::string_view input) {
    if (const auto document = check_record<project_json::DocumentJson>(input)) {
        // Whatever a file holds, its check answers with a value.
        (void)document->validate();
    }
    check_record<project_json::StepJson>(input);
    check_record<project_json::ShapeJson>(input);
    check_record<project_json::TonalKeyJson>(input);
    check_record<project_json::VoicingIntentJson>(input);
    check_record<project_json::SavedShapeJson>(input);
    check_record<project_json::AuthoredFingeringJson>(input);
    check_record<project_json::AuthoredBarreJson>(input);
    check_record<project_json::StringFretJson>(input);
    check_record<project_json::NoteNameJson>(input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_untyped(input);
    check_sample(input);
    check_record<sample::TagCodec>(input);
    check_record<sample::LevelCodec>(input);
    check_record<sample::PositionCodec>(input);
    check_record<json::RecordOf<sample::nothing_type>>(input);
    check_record<json::FixedArray<json::Optional<json::I64>, 6>>(input);
    check_project(input);
    return 0;
}
