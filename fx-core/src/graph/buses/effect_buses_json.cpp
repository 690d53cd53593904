// The compact JSON text of the effect buses.
#include <fx_core/graph/buses/effect_buses.hpp>

#include <fx_core/graph/json_text.hpp>

#include <string_view>

namespace fx_core {
namespace {

// The writer's first buffer; it grows as needed.
constexpr std::size_t initial_capacity = 128;

// Appends JSON to one growing string. Nothing checks the nesting, so each method must write a
// complete value and callers must supply the punctuation between members. The calls nest as the
// document does: bus() writes a graph, graph() its nodes and node() its kind.
class Writer {
public:
    Writer() { out_.reserve(initial_capacity); }

    void text(std::string_view raw) { out_.append(raw); }
    // Ends with the colon, so a value has to be written next.
    void name(std::string_view member) {
        json::append_quoted(out_, member);
        out_.push_back(':');
    }
    void string(std::string_view value) { json::append_quoted(out_, value); }
    void unsigned_number(std::uint64_t value) { out_.append(std::to_string(value)); }
    void number(double value) { json::append_number(out_, value); }
    void number(float value) { json::append_number(out_, value); }

    // Each item written by `write`, separated by commas.
    template <typename Items, typename Write>
    void separated(const Items& items, Write write) {
        // The comma goes before each item but the first, which leaves no trailing comma and writes
        // nothing for an empty list.
        bool first = true;
        for (const auto& item : items) {
            if (!first) {
                text(",");
            }
            first = false;
            write(item);
        }
    }

    // A kind with a construction setting becomes a nested object, the others a bare string. A
    // phaser with 6 stages is written as its kind name holding {"stages":6}.
    void kind(const EffectKind& kind) {
        const std::string_view kind_text = kind_name(kind.tag());
        switch (kind.tag()) {
        case EffectKindTag::Equalizer:
            open_setting(kind_text, "mode");
            // Writes straight into the shared buffer, so its text lands right after the member
            // name.
            serialize(kind.band_shape(), out_);
            break;
        case EffectKindTag::SoftClipper:
            open_setting(kind_text, "mode");
            string(mode_name(kind.clipper_mode()));
            break;
        case EffectKindTag::Echo:
            open_setting(kind_text, "maximum_delay_ms");
            number(kind.maximum_delay_ms());
            break;
        case EffectKindTag::Phaser:
            open_setting(kind_text, "stages");
            unsigned_number(kind.stages());
            break;
        case EffectKindTag::Expander:
            open_setting(kind_text, "lookahead");
            string(lookahead_name(kind.lookahead()));
            break;
        default:
            string(kind_text);
            // Returns early because no braces were opened for a bare string.
            return;
        }
        // Closes the two objects begun by open_setting().
        text("}}");
    }

    // Members come in a fixed order. Empty parameters and inputs are still written, as {} and [].
    void node(const EffectNodeDocument& node) {
        text("{");
        name("id");
        unsigned_number(node.id);
        text(",");
        name("kind");
        kind(node.kind);
        text(",");
        name("parameters");
        text("{");
        separated(node.parameters, [this](const auto& entry) {
            name(key_name(entry.first));
            number(entry.second);
        });
        // Closes the parameters object and separates it from the inputs.
        text("},");
        name("inputs");
        text("[");
        separated(node.inputs, [this](const EffectInput& input) {
            text("{");
            name("source");
            unsigned_number(input.source);
            text(",");
            name("gain");
            number(input.gain);
            text("}");
        });
        text("]}");
    }

    // Nodes keep their stored order, and the output is written as a plain number after them.
    void graph(const EffectGraphDocument& graph) {
        text("{");
        name("schema_version");
        unsigned_number(graph.schema_version);
        text(",");
        name("nodes");
        text("[");
        separated(graph.nodes, [this](const EffectNodeDocument& each) { node(each); });
        text("],");
        name("output");
        unsigned_number(graph.output);
        text("}");
    }

    void bus(const EffectBus& bus) {
        text("{");
        name("bus");
        // The master is the string "master", while track 2 is the object {"track":2}.
        if (bus.bus.kind == EffectBusTarget::Kind::Master) {
            string("master");
        } else {
            text("{");
            name("track");
            unsigned_number(bus.bus.track);
            text("}");
        }
        text(",");
        name("graph");
        graph(bus.graph);
        text("}");
    }

    // Moves the text out, so this must be the last call on a writer.
    [[nodiscard]] std::string take() { return std::move(out_); }

private:
    // {"<kind>":{"<member>": — the value and "}}" follow.
    void open_setting(std::string_view kind_text, std::string_view member) {
        // Leaves two objects open; kind() closes both once the value is written.
        text("{");
        name(kind_text);
        text("{");
        name(member);
    }

    std::string out_;
};

} // namespace

// Writes the buses as they stand, without calling check(). An empty list gives {"buses":[]}.
std::string EffectBuses::to_json() const {
    Writer writer;
    writer.text("{");
    writer.name("buses");
    writer.text("[");
    writer.separated(buses, [&writer](const EffectBus& each) { writer.bus(each); });
    writer.text("]}");
    return writer.take();
}

} // namespace fx_core
