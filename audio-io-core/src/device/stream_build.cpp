// One builder per sample format over the stream of our ALSA layer.
#include <audio_io_core/device/stream_build.hpp>

#include <audio_io_core/device/callback/fill_buffer.hpp>

#include <cstdint>

namespace audio_io_core::device {
namespace {

// Joins a typed sample callback and a health record to a PcmStream that deals in raw bytes.
// build_for_format() turns the run-time format into a C++ sample type, and build_typed() wraps the
// callback for that type in a byte handler before opening the stream. Later the stream thread
// fills periods through that handler and sends faults through report_stream_fault() into the
// shared record.
template <callback::DeviceSample T>
std::expected<std::unique_ptr<PcmStream>, std::string>
build_typed(const OutputDevice& device, const StreamRequest& request, SampleFormat format,
            std::shared_ptr<callback::TakeOnceSlot> state, std::shared_ptr<HealthRecord> health) {
    auto handler =
        std::make_shared<callback::DataHandler<T>>(std::move(state), request.sample_rate);
    DataHandler data = [handler](std::span<std::byte> bytes, const CallbackTime& time) {
        // The cast relies on the stream's buffer being aligned for any sample type and holding
        // whole samples: 8192 bytes become 2048 floats.
        const std::span<T> samples(reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T));
        (*handler)(samples, time.callback, time.playback);
    };
    // The handler owns a share of the record, so a stream thread that outlives its stream can
    // still report.
    ErrorHandler error = [health = std::move(health)](const StreamFault& fault) {
        report_stream_fault(*health, fault);
    };
    return PcmStream::open(device, request, format, std::move(data), std::move(error));
}

} // namespace

// Runs on the stream thread. A kind outside both cases leaves the health as it was.
void report_stream_fault(HealthRecord& health, const StreamFault& fault) noexcept {
    switch (fault.kind) {
    case StreamFaultKind::DeviceNotAvailable:
        health.set_health(StreamHealth::DeviceGone);
        return;
    case StreamFaultKind::BackendSpecific:
        health.set_health(StreamHealth::BackendError);
        return;
    }
}

std::expected<std::unique_ptr<PcmStream>, std::string>
build_for_format(const OutputDevice& device, const StreamRequest& request, SampleFormat format,
                 std::shared_ptr<callback::TakeOnceSlot> state,
                 std::shared_ptr<HealthRecord> health) {
    // Type and format must agree in each case: open() sizes the period from the format, while the
    // handler divides it by sizeof(T).
    switch (format) {
    case SampleFormat::I8:
        return build_typed<std::int8_t>(device, request, format, std::move(state),
                                        std::move(health));
    case SampleFormat::I16:
        return build_typed<std::int16_t>(device, request, format, std::move(state),
                                         std::move(health));
    case SampleFormat::I32:
        return build_typed<std::int32_t>(device, request, format, std::move(state),
                                         std::move(health));
    case SampleFormat::I64:
        return build_typed<std::int64_t>(device, request, format, std::move(state),
                                         std::move(health));
    case SampleFormat::U8:
        return build_typed<std::uint8_t>(device, request, format, std::move(state),
                                         std::move(health));
    case SampleFormat::U16:
        return build_typed<std::uint16_t>(device, request, format, std::move(state),
                                          std::move(health));
    case SampleFormat::U32:
        return build_typed<std::uint32_t>(device, request, format, std::move(state),
                                          std::move(health));
    case SampleFormat::U64:
        return build_typed<std::uint64_t>(device, request, format, std::move(state),
                                          std::move(health));
    case SampleFormat::F32:
        return build_typed<float>(device, request, format, std::move(state), std::move(health));
    case SampleFormat::F64:
        return build_typed<double>(device, request, format, std::move(state), std::move(health));
    }
    // Reached only by a value that names none of the formats above.
    return std::unexpected(std::string("unknown sample format"));
}

} // namespace audio_io_core::device
