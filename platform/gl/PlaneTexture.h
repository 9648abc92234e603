// A 2D texture made from one plane of a bi-planar '420v' pixel buffer: the luma plane as a one-channel
// texture, the interleaved Cb,Cr plane as a two-channel one.
//
// Rules:
// - Layout RedGreen (GL_EXT_texture_rg) gives RED / RED-GREEN textures, so shaders read luma in .r and
//   Cb,Cr in .rg. Layout Luminance is the fallback of plain ES 2: LUMINANCE / LUMINANCE_ALPHA, read in .r
//   and .ra. preferredLayout() picks RedGreen when the current context offers it.
// - The texels are copied at creation (the buffer may change or go afterwards); rows are read with the
//   plane's stride (GL_EXT_unpack_subimage, or repacked when absent).
// - The texture is left bound on the active texture unit with linear filtering and clamp-to-edge wrapping.
// - Creation and destruction need the owning context current.
#pragma once

#include <GLES2/gl2.h>

#include <memory>

#include "platform/video/PixelBuffer.h"

namespace platform {

enum class TextureLayout { RedGreen, Luminance };

class PlaneTexture {
public:
    static TextureLayout preferredLayout();

    // width × height texels (at most the plane's size) of the plane. Null, with *status set, for another
    // format, a plane or size out of range, a lock failure (the lock's status) or a GL error
    // (kPixelBufferError).
    static std::unique_ptr<PlaneTexture> create(PixelBuffer& buffer, int plane, int width, int height,
                                                TextureLayout layout, VideoStatus* status = nullptr);
    ~PlaneTexture();
    PlaneTexture(const PlaneTexture&) = delete;
    PlaneTexture& operator=(const PlaneTexture&) = delete;

    GLuint name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    PlaneTexture() = default;

    GLuint name_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace platform
