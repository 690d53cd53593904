// Feeds arbitrary bytes to the window memory's reader, as a start reads the
// last run's gui.ini: the toolkit's settings and the kit's persisted texts.
// Nothing may crash; whatever was read is written by the next save, and
// that text read again gives the same persisted texts and the same text.
#include <quira_kit/host/host.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace {

struct Reading {
    std::map<ImGuiID, std::string> persisted;
    std::string saved; // what the host writes when it ends
};

// A host started from `memory`, and what it kept and saved.
Reading read_memory(std::string memory) {
    Reading reading;
    {
        quira_kit::Host host(quira_kit::HostConfig{
            .saved_memory = std::move(memory),
            .save_memory = [&reading](std::string_view text) { reading.saved = std::string(text); },
            .url_opener = "xdg-open",
            .root_viewport = true,
        });
        reading.persisted = host.memory().persisted_texts();
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Reading first = read_memory(std::string(reinterpret_cast<const char*>(data), size));
    const Reading second = read_memory(first.saved);
    LUTMORA_INVARIANT(second.persisted == first.persisted,
                      "a persisted text read back is the text that was saved");
    LUTMORA_INVARIANT(second.saved == first.saved, "a saved memory text is stable");
    return 0;
}
