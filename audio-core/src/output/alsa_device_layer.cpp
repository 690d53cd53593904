// The device layer over audio-io-core's ALSA host and streams.
#include <audio_core/output/device_layer.hpp>

#include <audio_io_core/device/alsa_host.hpp>
#include <audio_io_core/device/stream_build.hpp>

namespace audio_core {
namespace {

namespace device = audio_io_core::device;

// Adapts audio-io-core's device functions and PCM streams to the interfaces the output worker
// uses. Listing, opening and configuring each make an AlsaHost local to the call, so threads
// calling at the same time share no host object, and the promoter is the only state the layer
// keeps. A successful build wraps the PCM stream in the stream type here, which owns it and
// forwards to it.
class AlsaStream final : public PlaybackStream {
public:
    explicit AlsaStream(std::unique_ptr<device::PcmStream> stream) noexcept
        : stream_(std::move(stream)) {}
    std::expected<void, std::string> start() override { return stream_->play(); }
    [[nodiscard]] std::uint32_t buffer_frames() const noexcept override {
        // The period length is reported as the buffer size. The output worker reads it only after
        // falling back to the default buffer, to put the granted size into the telemetry.
        return stream_->period_frames();
    }

private:
    std::unique_ptr<device::PcmStream> stream_;
};

class AlsaDeviceLayer final : public DeviceLayer {
public:
    std::expected<std::vector<device::OutputDeviceInfo>, audio_io_core::OutputStreamError>
    list_output_devices() override {
        device::AlsaHost host;
        return device::list_output_devices(host);
    }
    std::expected<device::OutputDevice, audio_io_core::OutputStreamError>
    open_output_device(const std::optional<std::string>& name) override {
        device::AlsaHost host;
        return device::open_output_device(host, name);
    }
    std::expected<device::StreamConfig, audio_io_core::OutputStreamError>
    default_output_config(const device::OutputDevice& output,
                          std::optional<std::uint32_t> requested_rate) override {
        device::AlsaHost host;
        return device::default_output_config(host, output, requested_rate);
    }
    device::PcmKind probe_pcm_kind(std::string_view name) override {
        return device::probe_pcm_kind(name);
    }
    std::expected<std::unique_ptr<PlaybackStream>, std::string>
    build_stream(const device::OutputDevice& output, const device::StreamRequest& request,
                 device::SampleFormat format,
                 std::shared_ptr<audio_io_core::callback::TakeOnceSlot> state,
                 std::shared_ptr<audio_io_core::HealthRecord> health) override {
        auto stream =
            device::build_for_format(output, request, format, std::move(state), std::move(health));
        if (!stream) {
            // The refusal text is passed on unchanged, because open_stream joins the texts of both
            // build attempts into one message.
            return std::unexpected(std::move(stream.error()));
        }
        return std::make_unique<AlsaStream>(std::move(*stream));
    }
    // The reference points into this layer, so the layer must outlive its use; the worker's
    // context holds a share of the layer while it supervises.
    audio_io_core::callback::RealtimePromoter& promoter() override { return promoter_; }

private:
    audio_io_core::callback::RealtimeKitPromoter promoter_;
};

} // namespace

std::shared_ptr<DeviceLayer> alsa_device_layer() {
    return std::make_shared<AlsaDeviceLayer>();
}

} // namespace audio_core
