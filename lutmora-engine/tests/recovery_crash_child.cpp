// The crash test's child: starts the recovery service on the root it is
// given and submits new revisions of a project without end, at a random
// pace, writing "s <revision> <monotonic nanoseconds>" to standard output
// after each accepted submission, and "w <revision> <monotonic nanoseconds>"
// whenever the service reports a newer revision written, until it is killed.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/service.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace recovery = lutmora_engine::recovery;

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The document of a revision: its tempo tells the revision apart.
lutmora_engine::Document document_of(std::uint64_t revision) {
    lutmora_engine::Document document;
    document.bpm = static_cast<std::uint16_t>(30 + revision % 211);
    return document;
}

void report(char what, std::uint64_t revision) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%c %llu %lld\n", what,
                                     static_cast<unsigned long long>(revision),
                                     static_cast<long long>(monotonic_ns()));
    // One write per line, so a kill never leaves half a line behind.
    (void)::write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s ROOT SEED QUIET_MS MAXIMUM_MS\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    std::mt19937_64 random(std::strtoull(argv[2], nullptr, 10));
    const recovery::RecoveryOptions options{
        std::chrono::milliseconds(std::strtoll(argv[3], nullptr, 10)),
        std::chrono::milliseconds(std::strtoll(argv[4], nullptr, 10))};

    auto client = recovery::state::start_recovery_service(root, options, {});
    if (!client) {
        std::fprintf(stderr, "%s\n", client.error().message().c_str());
        return 1;
    }
    // Mostly edits closer together than the quiet period, now and then a
    // pause longer than it.
    std::uniform_int_distribution<int> gap_ms(2, 30);
    std::uniform_int_distribution<int> pause_ms(60, 150);
    std::bernoulli_distribution pauses(0.05);
    std::uint64_t written = 0;
    for (std::uint64_t revision = 1;; ++revision) {
        const auto submitted =
            client->submit_snapshot(revision, document_of(revision), std::nullopt);
        if (!submitted) {
            std::fprintf(stderr, "%s\n", submitted.error().message().c_str());
            return 1;
        }
        report('s', revision);
        const std::optional<std::uint64_t> through = client->status().written_through;
        if (through && *through > written) {
            written = *through;
            report('w', written);
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(pauses(random) ? pause_ms(random) : gap_ms(random)));
    }
}
