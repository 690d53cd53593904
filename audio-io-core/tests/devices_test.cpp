// Listing, opening and configuring devices through a host standing in for
// the device layer.
#include <audio_io_core/device/devices.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace audio_io_core::device {
namespace {
namespace devices_test {

// Runs the device functions against an in-memory host, so no result depends on the machine's sound
// setup. A test fills the fake's public fields, calls list_output_devices, open_output_device or
// default_output_config, and compares the outcome, error texts included. The fields act as the
// host's answers: a default device, an enumeration, ranges looked up by device name and one
// default configuration, where an unexpected value plays a failing device layer. This range is
// what a device gets when a test says nothing about it, and it ends at 48000 Hz, which the rate
// cases rely on.
const ConfigRange stereo_f32{BufferSizeRange{64, 4096}, 44100, 48000, 2, SampleFormat::F32};

class FakeHost final : public OutputHost {
public:
    std::optional<OutputDevice> fallback;
    // Starts as a successful but empty enumeration, which is different from a failed one.
    std::expected<std::vector<OutputDevice>, std::string> devices = std::vector<OutputDevice>{};
    // Devices not listed here have one stereo f32 range; an empty list
    // stands for a device whose configurations cannot be read.
    std::map<std::string, std::vector<ConfigRange>> ranges;
    // Makes the range query fail for every device, whatever the map holds.
    bool ranges_fail = false;
    std::expected<StreamConfig, std::string> default_config =
        StreamConfig{BufferSizeRange{64, 4096}, 48000, 2, SampleFormat::F32};

    std::optional<OutputDevice> default_output_device() override { return fallback; }
    std::expected<std::vector<OutputDevice>, std::string> enumerate_output_devices() override {
        return devices;
    }
    std::expected<std::vector<ConfigRange>, std::string>
    supported_output_configs(const OutputDevice& device) override {
        if (ranges_fail) {
            return std::unexpected(std::string("Input/output error"));
        }
        // Looked up with find, since indexing would insert an empty entry and so turn an unlisted
        // device into an unreadable one.
        const auto found = ranges.find(device.name);
        if (found == ranges.end()) {
            return std::vector<ConfigRange>{stereo_f32};
        }
        if (found->second.empty()) {
            return std::unexpected(std::string("Device or resource busy"));
        }
        return found->second;
    }
    // Ignores which device is asked about: one answer serves them all.
    std::expected<StreamConfig, std::string> default_output_config(const OutputDevice&) override {
        return default_config;
    }
};

// Keeps order, blanks and repeats as given, so the code under test has to deal with them.
std::vector<OutputDevice> named(const std::vector<std::string>& names) {
    std::vector<OutputDevice> devices;
    for (const std::string& name : names) {
        devices.push_back(OutputDevice{name});
    }
    return devices;
}

TEST(ListOutputDevices, DefaultFirstThenByNameWithoutBlanksOrRepeats) {
    FakeHost host;
    host.fallback = OutputDevice{"A"};
    // The default is enumerated too, yet must appear once and be marked. B is listed twice and the
    // last two names are only whitespace, so five entries come down to two.
    host.devices = named({"B", "A", "B", "   ", "\t"});
    const auto list = list_output_devices(host);
    ASSERT_TRUE(list.has_value());
    const std::vector<OutputDeviceInfo> expected{{"A", true}, {"B", false}};
    EXPECT_EQ(*list, expected);
}

TEST(ListOutputDevices, UnreadableDevicesAreSkippedButTheDefaultStays) {
    FakeHost host;
    host.fallback = OutputDevice{"default"};
    host.devices = named({"zeta", "busy", "alpha", "default"});
    host.ranges["busy"] = {};
    // Both busy and default have unreadable ranges, but only busy is dropped. The names are
    // enumerated with zeta ahead of alpha, so the expected order also shows the sorting.
    host.ranges["default"] = {};
    const auto list = list_output_devices(host);
    ASSERT_TRUE(list.has_value());
    const std::vector<OutputDeviceInfo> expected{
        {"default", true}, {"alpha", false}, {"zeta", false}};
    EXPECT_EQ(*list, expected);
}

TEST(ListOutputDevices, EnumerationFailureIsReported) {
    FakeHost host;
    host.devices = std::unexpected(std::string("No such file or directory"));
    const auto list = list_output_devices(host);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().message(),
              "audio device error: could not enumerate output devices: No such file or directory");
}

// A name differing only in case is refused, and so is an enumerated device whose ranges cannot be
// read. That device is also left out of the names the error offers.
TEST(OpenOutputDevice, ByteEqualNameOnly) {
    FakeHost host;
    host.devices = named({"Speakers", "hw:0", "busy"});
    host.ranges["busy"] = {};
    struct Case {
        // An absent name asks for the default device; this host has none, so that case ends in its
        // own error.
        std::optional<std::string> name;
        // When set, the open must succeed and the error text is not looked at.
        std::optional<std::string> opened;
        std::string error;
    };
    const Case cases[] = {
        {"hw:0", "hw:0", ""},
        {"speakers", std::nullopt,
         "audio device error: output device not found: speakers; available output devices: "
         "Speakers, hw:0"},
        {"busy", std::nullopt,
         "audio device error: output device not found: busy; available output devices: "
         "Speakers, hw:0"},
        {std::nullopt, std::nullopt, "audio device error: no default output device available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("(default)"));
        const auto device = open_output_device(host, c.name);
        if (c.opened) {
            ASSERT_TRUE(device.has_value());
            EXPECT_EQ(device->name, *c.opened);
        } else {
            ASSERT_FALSE(device.has_value());
            EXPECT_EQ(device.error().message(), c.error);
        }
    }
}

// The hint stops after eight names: d8 and d9 are dropped without any mark that the list was cut.
TEST(OpenOutputDevice, MissingNameAmongTenNamesEightOthers) {
    FakeHost host;
    host.devices = named({"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9"});
    const auto device = open_output_device(host, std::string("gone"));
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error().message(),
              "audio device error: output device not found: gone; available output devices: "
              "d0, d1, d2, d3, d4, d5, d6, d7");
}

// With nothing to offer, the message ends after the name instead of carrying an empty list.
TEST(OpenOutputDevice, MissingNameWithNoOtherDevice) {
    FakeHost host;
    const auto device = open_output_device(host, std::string("gone"));
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error().message(), "audio device error: output device not found: gone");
}

// The enumeration is empty here, so the default opens without having to be found in it.
TEST(OpenOutputDevice, DefaultWithoutName) {
    FakeHost host;
    host.fallback = OutputDevice{"default"};
    const auto device = open_output_device(host, std::nullopt);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->name, "default");
}

TEST(DefaultOutputConfig, RequestedRateWalksTheRanges) {
    // Has no buffer size range, and a configuration taken from it must carry that absence along.
    const ConfigRange wide_i32{std::nullopt, 8000, 192000, 8, SampleFormat::I32};
    const ConfigRange wide_stereo_f32{BufferSizeRange{32, 2048}, 8000, 192000, 2,
                                      SampleFormat::F32};
    // Has to equal the fake's initial default_config, because the cases expect it back without
    // setting it on the host.
    const StreamConfig fallback{BufferSizeRange{64, 4096}, 48000, 2, SampleFormat::F32};
    struct Case {
        std::string what;
        std::vector<ConfigRange> ranges;
        bool ranges_fail;
        std::optional<std::uint32_t> rate;
        StreamConfig expected;
    };
    // For 96000 Hz, stereo_f32 is too narrow, so wide_i32 is taken although it changes channels
    // and format. Adding wide_stereo_f32 after it changes the outcome: a range with the default's
    // channels and format wins over an earlier one without them. 44100 Hz sits exactly on a lower
    // bound and counts as inside. A rate no range holds, such as 384000 Hz, or unreadable ranges
    // give the default configuration at 48000 Hz, not an error.
    const Case cases[] = {
        {"no rate asked", {stereo_f32, wide_i32}, false, std::nullopt, fallback},
        {"the default rate", {stereo_f32, wide_i32}, false, 48000, fallback},
        {"first range holding it",
         {stereo_f32, wide_i32},
         false,
         96000,
         StreamConfig{std::nullopt, 96000, 8, SampleFormat::I32}},
        {"a range like the default first",
         {stereo_f32, wide_i32, wide_stereo_f32},
         false,
         96000,
         StreamConfig{BufferSizeRange{32, 2048}, 96000, 2, SampleFormat::F32}},
        {"inside the default's range",
         {stereo_f32, wide_i32},
         false,
         44100,
         StreamConfig{BufferSizeRange{64, 4096}, 44100, 2, SampleFormat::F32}},
        {"no range holds it", {stereo_f32, wide_i32}, false, 384000, fallback},
        {"ranges unreadable", {}, true, 96000, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case keeps ranges and the failure flag from carrying over.
        FakeHost host;
        host.ranges["dev"] = c.ranges;
        host.ranges_fail = c.ranges_fail;
        const auto config = default_output_config(host, OutputDevice{"dev"}, c.rate);
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(*config, c.expected);
    }
}

// The device's ranges are readable here, yet the failed default is reported and no configuration
// is built from them.
TEST(DefaultOutputConfig, UnreadableDefaultIsReported) {
    FakeHost host;
    host.default_config = std::unexpected(std::string("Device or resource busy"));
    const auto config = default_output_config(host, OutputDevice{"dev"}, std::nullopt);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message(),
              "audio device error: could not read the default output format: Device or resource "
              "busy");
}

} // namespace devices_test
} // namespace
} // namespace audio_io_core::device
