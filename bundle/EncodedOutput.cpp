/*
 * Runs frames through one FFmpeg encoder and writes the resulting packets to a file through one
 * muxer. create allocates the contexts, start opens the encoder and writes the header, send pushes
 * a frame and drains what is ready, and finish flushes and writes the trailer. Each step relies on
 * the one before having succeeded.
 */
#include "bundle/EncodedOutput.h"

namespace bundle {

namespace {

bool fail(std::string* error, const std::string& what, int err = 0) {
    if (error) *error = what + (err ? ": " + EncodedOutput::errorText(err) : std::string());
    return false;
}

}  // namespace

std::string EncodedOutput::errorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

EncodedOutput::~EncodedOutput() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    if (format_) {
        // The file is closed first, since freeing the format context doesn't close it and would
        // lose the handle.
        if (format_->pb) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }
}

bool EncodedOutput::create(const std::string& path, const char* format, const char* encoder, std::string* error) {
    path_ = path;
    int err = avformat_alloc_output_context2(&format_, nullptr, format, path.c_str());
    if (err < 0) return fail(error, std::string("no ") + format + " muxer", err);
    encoder_ = avcodec_find_encoder_by_name(encoder);
    if (!encoder_) return fail(error, std::string("no ") + encoder + " encoder");
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(encoder_);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!stream_ || !codec_ || !frame_ || !packet_) return fail(error, "out of memory");
    // Has to be set before avcodec_open2: such muxers want the codec headers once in the file
    // header, not in the packets.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

bool EncodedOutput::start(const char* optionKey, const char* optionValue, std::string* error) {
    int err = avcodec_open2(codec_, encoder_, nullptr);
    if (err < 0) return fail(error, std::string("cannot open ") + encoder_->name, err);
    avcodec_parameters_from_context(stream_->codecpar, codec_);
    // Only a request: avformat_write_header may choose another time base, which is why send
    // rescales each packet.
    stream_->time_base = codec_->time_base;
    if ((err = avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE)) < 0)
        return fail(error, "cannot create " + path_, err);
    AVDictionary* options = nullptr;
    if (optionKey) av_dict_set(&options, optionKey, optionValue, 0);
    err = avformat_write_header(format_, &options);
    av_dict_free(&options);
    return err < 0 ? fail(error, "cannot write the header", err) : true;
}

bool EncodedOutput::send(AVFrame* frame, int64_t packetDuration, std::string* error) {
    int err = avcodec_send_frame(codec_, frame);
    if (err < 0) return fail(error, "encoding failed", err);
    while ((err = avcodec_receive_packet(codec_, packet_)) >= 0) {
        // Set before the rescale, because the value counts in the encoder's time base.
        if (packetDuration) packet_->duration = packetDuration;
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // The muxer takes over the packet's data and leaves packet_ blank for the next receive.
        if ((err = av_interleaved_write_frame(format_, packet_)) < 0) return fail(error, "cannot write", err);
    }
    // EAGAIN means the encoder wants more input, EOF that it is drained; both end the loop
    // normally.
    return err == AVERROR(EAGAIN) || err == AVERROR_EOF ? true : fail(error, "encoding failed", err);
}

bool EncodedOutput::finish(int64_t packetDuration, std::string* error) {
    if (!send(nullptr, packetDuration, error)) return false;
    const int err = av_write_trailer(format_);
    return err < 0 ? fail(error, "cannot finish the file", err) : true;
}

}  // namespace bundle
