// The engine side of a device output's request: checked whole on the
// thread that starts the output (nothing is built and no request is sent
// when the preflight refuses), then built into an engine on the output's
// worker, through the scene document with its digest or straight from the
// description, with or without the output's resource pool.
#pragma once

#include <synth_core/synth/output/build/engine_build_options.hpp>
#include <synth_core/synth/output/output_error.hpp>
#include <synth_core/synth/output/prepare_options.hpp>

#include <base_core/digest/sha256.hpp>

#include <dsp_core/memory/resources.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace synth_core::output {

// The device the output plays on, as the device layer names it; no name is
// the system's default device.
struct DeviceHandle {
    std::optional<std::string> name;
    friend bool operator==(const DeviceHandle&, const DeviceHandle&) = default;
};

class OutputRequest {
public:
    // With a budget the budgeted preflight, else the plain one; its refusal
    // is returned and nothing is packed.
    [[nodiscard]] static std::expected<OutputRequest, PrepareError>
    prepare(EngineDescription description, EngineBuildOptions build, DeviceHandle device,
            std::optional<dsp_core::MemoryBudget> budget, std::uint32_t sample_rate);

    // Builds the engine once, consuming the description: through the scene
    // document (encode and digest, then the streamed loader with a budget
    // or the plain one without), or directly (the budgeted build with a
    // budget, else the build without the preflight). Every refusal as its
    // display text.
    [[nodiscard]] std::expected<SynthEngine, PrepareError> build_engine();

    [[nodiscard]] const EngineBuildOptions& build_options() const noexcept { return build_; }
    [[nodiscard]] const EngineDescription& description() const noexcept { return description_; }
    [[nodiscard]] const std::optional<dsp_core::MemoryBudget>& budget() const noexcept {
        return budget_;
    }
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    // The rate the engine is built at: the device's, once its stream is
    // configured (the preflight does not depend on it).
    void set_sample_rate(std::uint32_t sample_rate) noexcept { sample_rate_ = sample_rate; }
    [[nodiscard]] const DeviceHandle& device() const noexcept { return device_; }
    // What `PreparedOutput::start` reads of the request.
    [[nodiscard]] PrepareOptions prepare_options() const { return build_.prepare_options(); }
    // The scene document's digest, once the engine was built through it.
    [[nodiscard]] const std::optional<base_core::Sha256Digest>& scene_digest() const noexcept {
        return scene_digest_;
    }

private:
    OutputRequest(EngineDescription description, EngineBuildOptions build, DeviceHandle device,
                  std::optional<dsp_core::MemoryBudget> budget, std::uint32_t sample_rate)
        : description_(std::move(description)), build_(std::move(build)),
          device_(std::move(device)), budget_(std::move(budget)), sample_rate_(sample_rate) {}

    EngineDescription description_;
    EngineBuildOptions build_;
    DeviceHandle device_;
    std::optional<dsp_core::MemoryBudget> budget_;
    std::uint32_t sample_rate_;
    bool built_ = false;
    std::optional<base_core::Sha256Digest> scene_digest_;
};

// The engine build inputs as the audio session prepares them, checked and
// packed for the device output; a refusal as the engine's output error
// ("invalid input: " and the preflight's text), called before any thread
// is started.
[[nodiscard]] std::expected<OutputRequest, OutputError>
build_for_output(EngineDescription description, EngineBuildOptions build, DeviceHandle device,
                 std::optional<dsp_core::MemoryBudget> budget, std::uint32_t sample_rate);

} // namespace synth_core::output
