// Files an export test writes into and the outside tools that read them
// back: a file made for one test, a command's output, a value of sox's stat.
#pragma once

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

namespace export_test {

// A file created for one test, closed with it.
class NewFile {
public:
    explicit NewFile(const std::string& path, int flags = O_RDWR | O_CREAT | O_EXCL)
        : descriptor_(::open(path.c_str(), flags | O_CLOEXEC, 0600)), path_(path) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() { ::close(descriptor_); }
    [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] std::string bytes() const { return test_support::read_file(path_); }

private:
    int descriptor_;
    std::string path_;
};

// What a shell command prints on its standard output (and error).
inline std::string output_of(const std::string& command, bool with_errors = false) {
    std::string out;
    FILE* pipe = ::popen((command + (with_errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    ::pclose(pipe);
    return out;
}

// Headless Chromium as the tests start it, ready for its page arguments:
// no GPU, no network services of its own, no first-run work, a fresh
// profile in `profile`; its sandbox, which refuses to run as root, is
// turned off only there.
inline std::string chromium_command(const std::string& profile) {
    std::string command = "chromium --headless --disable-gpu --disable-quic --no-first-run "
                          "--disable-background-networking --disable-component-update "
                          "--disable-sync --disable-dev-shm-usage --user-data-dir=" +
                          profile;
    if (::geteuid() == 0) {
        command += " --no-sandbox";
    }
    return command + " ";
}

// The number sox's `stat` prints after `name`, such as "Maximum amplitude".
inline double stat_value(const std::string& stat, const std::string& name) {
    std::smatch match;
    const std::regex line(name + R"(:\s+(-?[0-9.]+))");
    if (!std::regex_search(stat, match, line)) {
        ADD_FAILURE() << "sox stat has no " << name << " in:\n" << stat;
        return std::nan("");
    }
    return std::stod(match[1].str());
}

// The channel messages (notes, controllers, programs) of the MIDI file at
// `midi_path` as python3-mido reads them, one line each: the track's
// number, the message's tick from the track's start, and the message. The
// script is written beside the file as "mido-read.py".
inline std::string mido_channel_messages(const std::string& midi_path) {
    const std::string script =
        (std::filesystem::path(midi_path).parent_path() / "mido-read.py").string();
    test_support::write_file(script, R"(import sys
import mido
midi = mido.MidiFile(sys.argv[1])
for number, track in enumerate(midi.tracks):
    tick = 0
    for message in track:
        tick += message.time
        if message.type in ('note_on', 'note_off', 'control_change', 'program_change'):
            print(number, tick, message)
)");
    return output_of("/usr/bin/python3 " + script + " " + midi_path);
}

} // namespace export_test
