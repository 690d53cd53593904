// Images uploaded as textures of the window's renderer. The host hands the
// upload to the uploader the platform installed (the window's OpenGL
// context); a host without one (headless tests, the bench without a window)
// still gives every image a handle of its own, with no texture behind it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>

namespace quira_kit {

enum class TextureFilter : std::uint8_t { Nearest, Linear };
enum class TextureWrap : std::uint8_t { ClampToEdge, Repeat };

// How the renderer samples a texture. Textures carry no mipmaps.
struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
    TextureWrap wrap = TextureWrap::ClampToEdge;

    friend bool operator==(const TextureOptions&, const TextureOptions&) = default;
};

// Four bytes a pixel, rows from the top, borrowed for the upload.
struct RgbaImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TextureHandle {
    std::string name;
    std::uint64_t serial = 0; // from 1, distinct for every image the host loaded
    ImTextureID id = nullptr; // what ImGui draws it with; null without a renderer
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureOptions options;

    [[nodiscard]] bool uploaded() const noexcept { return id != nullptr; }
};

// The renderer's side. `upload` gives the texture's id for ImGui, or null
// when the renderer refused it; the uploader frees its textures when it
// ends.
class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    [[nodiscard]] virtual ImTextureID upload(const RgbaImage& image,
                                             const TextureOptions& options) = 0;
};

} // namespace quira_kit
