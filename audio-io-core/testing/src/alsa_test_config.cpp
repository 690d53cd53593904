// Writes the test ALSA configuration and points ALSA_CONFIG_PATH at it.
#include <audio_io_core/testing/alsa_test_config.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace audio_io_core::testing {
namespace {

std::string make_directory() {
    char pattern[] = "/tmp/audio-io-core-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return made;
}

// The configuration in `directory`, with `default_device` as the default.
void write_config(const std::string& directory, std::string_view default_device) {
    const std::string config = directory + "/asound.conf";
    std::ofstream out(config);
    out << fmt::format(R"(</usr/share/alsa/alsa.conf>
pcm.!default {{ {2} }}
pcm.tone_file {{
    type file
    slave.pcm "null"
    file "{0}/tone.raw"
    format "raw"
}}
pcm.plug_over_null {{ type plug slave.pcm "null" }}
pcm.plug_over_hw {{ type plug slave.pcm {{ type hw card 0 }} }}
pcm_type.lutmora_clocked {{ lib "{1}" }}
pcm.clocked_test {{ type lutmora_clocked }}
pcm.clocked_capture {{ type lutmora_clocked file "{0}/capture.raw" pace 50 }}
pcm.clocked_capture_full {{ type lutmora_clocked file "{0}/capture-full.raw" }}
pcm.clocked_stall {{ type lutmora_clocked stall 48000 }}
)",
                       directory, LUTMORA_CLOCKED_PCM_LIBRARY, default_device);
    out.close();
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
}

std::string set_up() {
    const std::string directory = make_directory();
    write_config(directory, "type null");
    return directory;
}

// Removed with everything in it when the process ends.
struct TestDirectory {
    std::string path = set_up();
    ~TestDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const TestDirectory directory;

} // namespace

const std::string& alsa_test_directory() {
    return directory.path;
}

std::string tone_file_path() {
    return directory.path + "/tone.raw";
}

std::string capture_file_path() {
    return directory.path + "/capture.raw";
}

std::string full_pace_capture_file_path() {
    return directory.path + "/capture-full.raw";
}

void use_clocked_default() {
    write_config(directory.path, "type lutmora_clocked");
}

} // namespace audio_io_core::testing
