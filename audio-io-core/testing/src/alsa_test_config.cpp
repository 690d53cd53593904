// Writes the test ALSA configuration and points ALSA_CONFIG_PATH at it.
#include <audio_io_core/testing/alsa_test_config.hpp>

#include <fmt/format.h>

#include <sys/syscall.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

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

// The first line of a small /proc file, without its line feed.
std::string first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether a thread of this process named "audio-io-stream" waits in pause(2):
// /proc names the system call a blocked thread is in by its number first.
bool stream_thread_paused() {
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        if (first_line(task.path() / "comm") != "audio-io-stream") {
            continue;
        }
        const std::string call = first_line(task.path() / "syscall");
        if (call.starts_with(std::to_string(SYS_pause) + " ")) {
            return true;
        }
    }
    return false;
}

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

bool wait_for_stalled_stream(std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!stream_thread_paused()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace audio_io_core::testing
