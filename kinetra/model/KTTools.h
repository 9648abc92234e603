// The framework's small stateless tools: its error objects, easing tangents and fit/fill scale factors.
#pragma once

#include <map>
#include <string>
#include <variant>

#include "platform/foundation/Error.h"
#include "platform/graphics/Geometry.h"

// Error codes of the framework's error domain.
enum KTErrorCode : long {
    KTErrorFileNotFound = 2,
    KTErrorLayerNotFound = 3,
    KTErrorNoBuildInformation = 4,
    KTErrorLayerNotInHierarchy = 5,
    KTErrorUnsupportedFormat = 6,
    KTErrorUnsupportedVersion = 7,
    KTErrorLayerNotReplaceable = 8,
    KTErrorReadingFile = 9,
};

// Information that goes into an error's message: "fileVersion" and "minVersion" (numbers, code 7),
// "JSONError" (the parser's description, code 9).
using KTErrorInfo = std::map<std::string, std::variant<double, std::string>>;

class KTTools {
public:
    KTTools() = delete;

    static const char* const errorDomain;

    // Each fills *error with a new error of the framework's domain; a null out-parameter does nothing.
    static void writeError(platform::Error* error, long code);
    static void writeError(platform::Error* error, long code, const KTErrorInfo& info);
    static void writeError(platform::Error* error, const std::string& message, long code);
    // The message of a code, filled from the information.
    static std::string messageForCode(long code, const KTErrorInfo& info = {});

    // A value of the wrong kind handed to a public setter: one line naming the source file, line and message.
    static void logAssertion(const char* file, int line, const std::string& message);

    // Control points of a 0-to-1 easing curve from an influence (fraction) and a speed.
    static platform::Point inTangent(double influence, double speed);
    static platform::Point outTangent(double influence, double speed);

    static double aspectRatio(platform::Size size);
    static double scalarForSizeToFit(platform::Size toScale, platform::Size toFit);
    static double scalarForSizeToFill(platform::Size toScale, platform::Size toFill);
};
