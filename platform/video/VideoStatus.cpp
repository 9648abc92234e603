/*
 * Gives status codes a fixed English text, wraps them as error objects and prints such objects on
 * one line. statusError takes its text from a single switch and adds the status domain, while
 * describeError reads only the fields of the Error, whatever its domain.
 */
#include "platform/video/VideoStatus.h"

namespace platform {
namespace {

const char* statusMessage(VideoStatus status) {
    switch (status) {
        case kVideoPropertyNotSupported: return "property not supported";
        case kVideoParameterError: return "invalid parameter";
        case kVideoInvalidSession: return "invalid session";
        case kVideoAllocationFailed: return "allocation failed";
        case kVideoDecoderNotFound: return "no decoder for this format";
        case kVideoEncoderNotFound: return "no encoder for this codec";
        case kVideoDecoderBadData: return "bad data for the decoder";
        case kVideoDecoderMalfunction: return "decoder malfunction";
        case kVideoEncoderMalfunction: return "encoder malfunction";
        case kVideoFormatDescriptionChange: return "format description differs from the session's";
        case kVideoSessionsExhausted: return "too many sessions";
        case kPixelBufferInvalidArgument: return "invalid pixel-buffer argument";
        case kPixelBufferAllocationFailed: return "pixel-buffer allocation failed";
        case kPixelBufferInvalidPixelFormat: return "invalid pixel format";
        case kPixelBufferInvalidSize: return "invalid pixel-buffer size";
        // Codes without a case end here, among them 0 and kPixelBufferError, so the result is
        // never a null pointer.
        default: return "(null)";
    }
}

}  // namespace

Error statusError(VideoStatus status) { return Error{kStatusErrorDomain, status, statusMessage(status)}; }

// For statusError(kVideoInvalidSession) this yields: Error Domain=OSStatus Code=-12903 "invalid
// session".
std::string describeError(const Error& error) {
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" + error.message + "\"";
}

}  // namespace platform
