/*
 * Uploads one plane of a pixel buffer as a texture, after checking the format, plane and size and
 * locking the buffer for reading. The source rows may be longer than the texels wanted, so the
 * upload either tells GL the row length or packs the rows tightly first. Unpack settings go back
 * to their GL defaults at the end, and errors are judged for this upload alone.
 */
#include "platform/gl/PlaneTexture.h"

#include <GLES2/gl2ext.h>

#include <cstring>
#include <string>
#include <vector>

namespace platform {

#ifndef GL_UNPACK_ROW_LENGTH_EXT
#define GL_UNPACK_ROW_LENGTH_EXT 0x0CF2
#endif

namespace {

bool currentContextHas(const char* name) {
    const GLubyte* text = glGetString(GL_EXTENSIONS);
    if (!text) return false;
    std::string names = " " + std::string(reinterpret_cast<const char*>(text)) + " ";
    return names.find(" " + std::string(name) + " ") != std::string::npos;
}

GLenum formatFor(int channels, TextureLayout layout) {
    // The same format has to suit both the upload and the shader, which finds the second chroma
    // value in .g here and in .a with the luminance formats.
    if (layout == TextureLayout::RedGreen) return channels == 1 ? GL_RED_EXT : GL_RG_EXT;
    return channels == 1 ? GL_LUMINANCE : GL_LUMINANCE_ALPHA;
}

}  // namespace

TextureLayout PlaneTexture::preferredLayout() {
    return currentContextHas("GL_EXT_texture_rg") ? TextureLayout::RedGreen : TextureLayout::Luminance;
}

std::unique_ptr<PlaneTexture> PlaneTexture::create(PixelBuffer& buffer, int plane, int width, int height,
                                                   TextureLayout layout, VideoStatus* status) {
    auto fail = [status](VideoStatus code) {
        if (status) *status = code;
        return nullptr;
    };
    if (buffer.pixelFormat() != kPixelFormat420VideoRange) return fail(kPixelBufferInvalidPixelFormat);
    if (plane < 0 || plane >= buffer.planeCount()) return fail(kPixelBufferInvalidArgument);
    if (width < 1 || height < 1 || width > buffer.widthOfPlane(plane) || height > buffer.heightOfPlane(plane))
        return fail(kPixelBufferInvalidSize);
    // Held until the function returns, so the base address stays usable through the upload.
    PixelBuffer::Lock lock(buffer, kPixelBufferLockReadOnly);
    if (!lock.ok()) return fail(kPixelBufferError);

    const int channels = plane == 0 ? 1 : 2;
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    const size_t stride = buffer.bytesPerRowOfPlane(plane);
    const uint8_t* base = buffer.baseAddressOfPlane(plane);
    std::vector<uint8_t> packed;
    const bool rowLength = currentContextHas("GL_EXT_unpack_subimage");
    // With width 638, one channel and stride 640, rows starting at bytes 0, 640 and 1280 are moved
    // to 0, 638 and 1276.
    if (!rowLength && stride != rowBytes) {
        packed.resize(rowBytes * height);
        for (int y = 0; y < height; ++y) std::memcpy(packed.data() + rowBytes * y, base + stride * y, rowBytes);
        base = packed.data();
    }

    // Errors left by earlier GL calls are drained, or the check after the upload would blame this
    // texture for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    std::unique_ptr<PlaneTexture> texture(new PlaneTexture());
    texture->width_ = width;
    texture->height_ = height;
    glGenTextures(1, &texture->name_);
    glBindTexture(GL_TEXTURE_2D, texture->name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Packed rows can have any byte length, such as 638, and the default alignment of 4 would make
    // GL skip bytes between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The row length is counted in pixels, not bytes: a chroma stride of 640 with two channels
    // gives 320.
    if (rowLength && packed.empty()) glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, static_cast<GLint>(stride / channels));
    const GLenum format = formatFor(channels, layout);
    // ES 2 requires the internal format to equal the pixel format, so one value serves for both.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, base);
    if (rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Returning here destroys the unique_ptr, whose destructor deletes the GL texture.
    if (glGetError() != GL_NO_ERROR) return fail(kPixelBufferError);
    if (status) *status = kPixelBufferOk;
    return texture;
}

PlaneTexture::~PlaneTexture() {
    if (name_) glDeleteTextures(1, &name_);
}

}  // namespace platform
