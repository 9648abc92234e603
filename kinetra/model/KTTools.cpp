/*
 * Builds error messages from a code and optional details, and computes easing control points and
 * scale factors. The writeError overloads narrow down to one: a code becomes a message, and the
 * message goes to platform::setError with the framework's domain. Nothing here keeps state between
 * calls.
 */
#include "kinetra/model/KTTools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Log.h"

const char* const KTTools::errorDomain = "org.kinetra.framework";

namespace {

// Accepts a number or its text; a missing key, or text that does not start with a number, gives 0.
float infoFloat(const KTErrorInfo& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return 0.0f;
    if (const double* d = std::get_if<double>(&it->second)) return static_cast<float>(*d);
    return static_cast<float>(std::atof(std::get<std::string>(it->second).c_str()));
}

std::string infoText(const KTErrorInfo& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return "(null)";
    if (const std::string* s = std::get_if<std::string>(&it->second)) return *s;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", std::get<double>(it->second));
    return buffer;
}

}  // namespace

std::string KTTools::messageForCode(long code, const KTErrorInfo& info) {
    switch (code) {
        case KTErrorFileNotFound: return "File not found.";
        case KTErrorLayerNotFound: return "Animation layer not found.";
        case KTErrorNoBuildInformation: return "Animation has no build information.";
        case KTErrorLayerNotInHierarchy: return "The layer needs to be part of the layer hierarchy.";
        case KTErrorUnsupportedFormat: return "Unsupported file format.";
        case KTErrorUnsupportedVersion: {
            char buffer[256];
            // %f prints six decimals, so 4.5 reads "4.500000". Even the largest float takes under
            // 50 characters, so two of them and the text fit the buffer.
            std::snprintf(buffer, sizeof buffer,
                          "Unsupported file version.\nFile version: %f\nMinimum Supported Version: %f.\n"
                          "Please update the Kinetra Extension.",
                          static_cast<double>(infoFloat(info, "fileVersion")),
                          static_cast<double>(infoFloat(info, "minVersion")));
            return buffer;
        }
        case KTErrorLayerNotReplaceable: return "This type of layer cannot be replaced.";
        case KTErrorReadingFile:
            return "There was an error reading the kna file. " + infoText(info, "JSONError") +
                   "\nThis error can occur when reading files rendered with an older version of Kinetra, in that "
                   "case the error may be ignored.";
        default: return "Unspecified error.";
    }
}

void KTTools::writeError(platform::Error* error, long code) { writeError(error, code, KTErrorInfo{}); }

void KTTools::writeError(platform::Error* error, long code, const KTErrorInfo& info) {
    // Checked before the message is built, so callers that want no error pay nothing for its text.
    if (!error) return;
    writeError(error, messageForCode(code, info), code);
}

void KTTools::writeError(platform::Error* error, const std::string& message, long code) {
    platform::setError(error, errorDomain, code, message);
}

void KTTools::logAssertion(const char* file, int line, const std::string& message) {
    platform::log("ASSERTION Failed in %s at LINE: %i\nE4RROR: %s", file, line, message.c_str());
}

platform::Point KTTools::inTangent(double influence, double speed) {
    const double y = 1.0 - speed * influence;
    if (y >= 0.0 && y <= 1.0) return {1.0 - influence, y};
    // The point would leave the unit square, so the handle is shortened along its own slope.
    // Influence 0.75 at speed 2 gives y = -0.5, and the result is (0.625, 0.25), still on the line
    // of slope 2 through (1, 1).
    return {1.0 - (1.0 / speed) * influence, 1.0 - (speed * influence) * (1.0 / speed)};
}

platform::Point KTTools::outTangent(double influence, double speed) {
    const double y = speed * influence;
    if (y <= 1.0) return {influence, y};
    // Reached when y exceeds 1, so speed is not 0 here. Influence 0.75 at speed 2 gives y = 1.5,
    // shortened to (0.375, 0.75).
    return {influence / speed, y / speed};
}

double KTTools::aspectRatio(platform::Size size) { return size.width / size.height; }

double KTTools::scalarForSizeToFit(platform::Size toScale, platform::Size toFit) {
    // The relatively narrower size is limited by height, the wider by width: 100x50 into 200x200
    // scales by 2.
    if (aspectRatio(toScale) <= aspectRatio(toFit)) return toFit.height / toScale.height;
    return toFit.width / toScale.width;
}

double KTTools::scalarForSizeToFill(platform::Size toScale, platform::Size toFill) {
    // The opposite choice to fitting, so the target is covered: 100x50 over 200x200 scales by 4.
    if (aspectRatio(toScale) <= aspectRatio(toFill)) return toFill.width / toScale.width;
    return toFill.height / toScale.height;
}
