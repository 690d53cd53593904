// An audio controller on a fake device layer for the session's tests: an
// opener that counts what it opens and can hold an opening, and waits on
// the session model under a deadline.
#pragma once

#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/output/build/engine_build_options.hpp>
#include <synth_core/synth/source_program/controller.hpp>

#include <audio_core/testing/fake_device_layer.hpp>

#include "worker_sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace session_test {

using namespace lutmora_engine;

// Opens through `inner`, counting openings; while `hold` is set each opening
// first waits in the turnstile.
class CountingOpener final : public OutputOpener {
public:
    explicit CountingOpener(std::shared_ptr<OutputOpener> inner) : inner_(std::move(inner)) {}

    std::expected<std::unique_ptr<audio_core::AudioOutput>, std::string>
    open(synth_core::EngineDescription description, const audio_core::OutputDeviceRequest& device,
         synth_core::output::EngineBuildOptions build) override {
        if (hold.load()) {
            turnstile.pass();
        }
        opens.fetch_add(1);
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(device);
        }
        auto output = inner_->open(std::move(description), device, std::move(build));
        if (output) {
            const std::lock_guard lock(mutex_);
            programs_ = (*output)->source_programs();
        }
        return output;
    }

    // The device requests of every opening.
    [[nodiscard]] std::vector<audio_core::OutputDeviceRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    // The source programs of the last output opened.
    [[nodiscard]] std::shared_ptr<synth_core::SourceProgramController> programs() const {
        const std::lock_guard lock(mutex_);
        return programs_;
    }

    std::atomic<bool> hold{false};
    test_support::Turnstile turnstile;
    std::atomic<std::uint64_t> opens{0};

private:
    std::shared_ptr<OutputOpener> inner_;
    mutable std::mutex mutex_;
    std::vector<audio_core::OutputDeviceRequest> requests_;
    std::shared_ptr<synth_core::SourceProgramController> programs_;
};

// A fake device that plays at 1.5 times its rate: clocked, and quicker than
// real time.
[[nodiscard]] inline audio_core::testing::FakeDeviceOptions quick_device() {
    audio_core::testing::FakeDeviceOptions options;
    options.speed = 1.5;
    return options;
}

struct Session {
    explicit Session(audio_core::testing::FakeDeviceOptions options = quick_device(),
                     std::uint64_t request_counter = 0)
        : layer(std::make_shared<audio_core::testing::FakeDeviceLayer>(std::move(options))),
          opener(std::make_shared<CountingOpener>(device_output_opener(layer))),
          controller(AudioController::start({layer, opener, request_counter})) {
        controller.set_repaint_callback(probe.callback());
    }

    // Waits, under the workers' deadline, until the model satisfies `holds`.
    template <typename Condition>
    [[nodiscard]] bool wait_until(Condition holds) {
        return probe.wait_until([&] { return holds(controller.snapshot()); });
    }

    test_support::RepaintProbe probe; // outlives the controller's last repaint
    std::shared_ptr<audio_core::testing::FakeDeviceLayer> layer;
    std::shared_ptr<CountingOpener> opener;
    AudioController controller;
};

} // namespace session_test
