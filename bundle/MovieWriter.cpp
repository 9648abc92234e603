/*
 * Draws every frame with Cairo into one reused surface, converts it to YUV 4:2:0 and sends it to
 * the encoder, one frame per tick of a 1/fps time base. Codec fields and options are set between
 * create and start. The flag ok carries the first failure out of the loop, so converter and
 * surface are released either way, and finish runs only after every frame was sent.
 */
#include "bundle/MovieWriter.h"

#include <cairo.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "bundle/EncodedOutput.h"

namespace bundle {

bool MovieWriter::write(const std::string& path, int width, int height, int frames, int fps, const DrawFrame& draw,
                        std::string* error) {
    // 4:2:0 keeps one chroma sample per 2 × 2 pixels, so both sides must be even: 641 × 480 is
    // refused before a file is created.
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || frames <= 0 || fps <= 0) {
        if (error) *error = "bad movie geometry";
        return false;
    }
    EncodedOutput out;
    if (!out.create(path, "mp4", "libx264", error)) return false;
    AVCodecContext* c = out.codec();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->gop_size = fps;
    c->max_b_frames = 0;
    c->thread_count = 1;  // movies are made in parallel, one per thread
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "crf", "26", 0);
    if (!out.start("video_track_timescale", "600", error)) return false;

    AVFrame* frame = out.frame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    bool ok = sws && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && av_frame_get_buffer(frame, 0) >= 0;
    if (!ok && error) *error = "out of memory";
    for (int i = 0; ok && i < frames; ++i) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        draw(cr, i);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // Cairo's ARGB32 is B, G, R, A in memory on this little-endian machine.
        const uint8_t* src[4] = {cairo_image_surface_get_data(surface), nullptr, nullptr, nullptr};
        const int stride[4] = {cairo_image_surface_get_stride(surface), 0, 0, 0};
        // The encoder may still hold a reference to the last frame's buffer; this gives the frame
        // a buffer of its own before the pixels are overwritten.
        ok = av_frame_make_writable(frame) >= 0;
        if (ok) {
            sws_scale(sws, src, stride, 0, height, frame->data, frame->linesize);
            frame->pts = i;
            ok = out.send(frame, 1, error);
        }
    }
    sws_freeContext(sws);
    cairo_surface_destroy(surface);
    return ok && out.finish(1, error);
}

}  // namespace bundle
