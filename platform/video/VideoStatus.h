// Status codes of the video services. 0 is success; failures are negative codes, each with a log line at
// the place it arises. Callers never see exceptions or crashes for bad input, only these codes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"

namespace platform {

using VideoStatus = int32_t;

inline constexpr VideoStatus kVideoOk = 0;
inline constexpr VideoStatus kVideoPropertyNotSupported = -12900;
inline constexpr VideoStatus kVideoParameterError = -12902;
inline constexpr VideoStatus kVideoInvalidSession = -12903;
inline constexpr VideoStatus kVideoAllocationFailed = -12904;
inline constexpr VideoStatus kVideoDecoderNotFound = -12906;
inline constexpr VideoStatus kVideoEncoderNotFound = -12908;
inline constexpr VideoStatus kVideoDecoderBadData = -12909;
inline constexpr VideoStatus kVideoDecoderMalfunction = -12911;
inline constexpr VideoStatus kVideoEncoderMalfunction = -12912;
inline constexpr VideoStatus kVideoFormatDescriptionChange = -12916;
inline constexpr VideoStatus kVideoSessionsExhausted = -12983;

// Pixel-buffer status codes.
inline constexpr VideoStatus kPixelBufferOk = 0;
inline constexpr VideoStatus kPixelBufferError = -6660;
inline constexpr VideoStatus kPixelBufferInvalidArgument = -6661;
inline constexpr VideoStatus kPixelBufferAllocationFailed = -6662;
inline constexpr VideoStatus kPixelBufferInvalidPixelFormat = -6680;
inline constexpr VideoStatus kPixelBufferInvalidSize = -6681;

// The error domain of status codes turned into error objects.
inline constexpr const char* kStatusErrorDomain = "OSStatus";

// An error object of the status domain with that code.
Error statusError(VideoStatus status);

// "Error Domain=<domain> Code=<code> \"<message>\"": how an error object prints in log lines.
std::string describeError(const Error& error);

}  // namespace platform
