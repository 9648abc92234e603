/*
 * Builds the JSON text by joining literal pieces with numbers from a FallingEgg, then writes it in
 * one go. document depends on its argument alone, write adds the file handling, and colorForName
 * turns a name into an RGB value of the form the egg's fill uses. No JSON library is involved, so
 * brackets and commas must be kept balanced by hand.
 */
#include "bundle/KnaWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace bundle {

namespace {

std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// Takes 0xRRGGBB and scales each channel: a factor of 0.5 turns 0xFF into 127.5, rounded to 128.
// Alpha stays 255.
std::string rgba(unsigned rgb, double factor) {
    auto channel = [&](int shift) { return number(std::round(((rgb >> shift) & 0xFF) * factor)); };
    return "[" + channel(16) + "," + channel(8) + "," + channel(0) + ",255]";
}

// c is the spread between the strongest and weakest channel, x belongs to the middle one, and m is
// added to all three. Hue 24 with s 0.65 and v 0.95 gives c 0.6175, x 0.247 and m 0.3325, so
// 0xF29455.
unsigned hsvToRgb(double hueDegrees, double s, double v) {
    const double c = v * s, h = std::fmod(hueDegrees, 360.0) / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1) r = c, g = x;
    else if (h < 2) r = x, g = c;
    else if (h < 3) g = c, b = x;
    else if (h < 4) g = x, b = c;
    else if (h < 5) r = x, b = c;
    else r = c, b = x;
    const double m = v - c;
    auto byte = [&](double u) { return unsigned(std::lround((u + m) * 255)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

unsigned KnaWriter::colorForName(const std::string& name) {
    size_t i = 3;
    if (name.compare(0, 3, "egg") != 0 || name.size() <= i || !std::isdigit(static_cast<unsigned char>(name[i])))
        return 0xFFFFFF;
    // The digit loop stops once n reaches 1000, so a long run of digits cannot overflow. egg12.kna
    // gives 12 and hue 288; egg16 wraps round to the hue of egg1.
    int n = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && n < 1000) n = n * 10 + (name[i++] - '0');
    return hsvToRgb(n * 24.0, 0.65, 0.95);
}

std::string KnaWriter::document(const FallingEgg& egg) {
    // The centre starts half a height above the top edge: an egg 40 high begins at -20.
    const double startY = -egg.eggHeight / 2.0;
    // A twentieth of the width, at least 1: 50 wide gives 3, 8 wide gives 1.
    const double stroke = std::max(1.0, std::round(egg.eggWidth / 20.0));
    std::string d;
    d += "{\"v\":1.005,\"duration\":" + number(egg.seconds) + ",\"frameRate\":" + number(egg.fps) + ",\n";
    d += " \"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Fall\"},{\"n\":\"w\",\"t\":5,\"v\":" +
         number(egg.sceneWidth) + "},{\"n\":\"h\",\"t\":5,\"v\":" + number(egg.sceneHeight) + "}],\n";
    d += "  \"sL\":[{\"ID\":1,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Egg\"},{\"n\":\"lt\",\"t\":15,\"v\":\"shape\"},\n";
    d += "    {\"n\":\"iP\",\"t\":5,\"v\":0},{\"n\":\"oP\",\"t\":5,\"v\":" + number(egg.seconds) + "},\n";
    d += "    {\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},\n";
    // Both keys use toX, so the egg falls straight down, and the second key's time equals the
    // document's duration.
    d += "      {\"n\":\"p\",\"t\":1,\"k\":[{\"t\":0,\"v\":[" + number(egg.toX) + "," + number(startY) +
         ",0],\"i\":[1,1],\"eT\":[[0,0,0,0]]},{\"t\":" + number(egg.seconds) + ",\"v\":[" + number(egg.toX) + "," +
         number(egg.toY) + ",0],\"eT\":[[0,0,0,0]]}]},\n";
    d += "      {\"n\":\"s\",\"t\":1,\"v\":[100,100,100]},{\"n\":\"rZ\",\"t\":5,\"v\":0},{\"n\":\"o\",\"t\":5,\"v\":100}]},\n";
    d += "    {\"n\":\"arvg\",\"p\":[{\"n\":\"avg\",\"t\":15,\"v\":\"Shell\",\"p\":[\n";
    d += "      {\"n\":\"avsg\",\"p\":[\n";
    d += "        {\"n\":\"avse\",\"p\":[{\"n\":\"eS\",\"t\":3,\"v\":[" + number(egg.eggWidth) + "," +
         number(egg.eggHeight) + "]},{\"n\":\"eP\",\"t\":3,\"v\":[0,0]}]},\n";
    d += "        {\"n\":\"avgs\",\"p\":[{\"n\":\"stC\",\"t\":6,\"v\":" + rgba(egg.rgb, 0.5) +
         "},{\"n\":\"stW\",\"t\":5,\"v\":" + number(stroke) +
         "},{\"n\":\"stO\",\"t\":5,\"v\":100},{\"n\":\"stLC\",\"t\":5,\"v\":2},{\"n\":\"stLJ\",\"t\":5,\"v\":2}]},\n";
    d += "        {\"n\":\"avgf\",\"p\":[{\"n\":\"fC\",\"t\":6,\"v\":" + rgba(egg.rgb, 1.0) +
         "},{\"n\":\"fO\",\"t\":5,\"v\":100}]}]},\n";
    d += "      {\"n\":\"avtg\",\"p\":[{\"n\":\"va\",\"t\":3,\"v\":[0,0]},{\"n\":\"vp\",\"t\":3,\"v\":[0,0]},"
         "{\"n\":\"vs\",\"t\":3,\"v\":[100,100]},{\"n\":\"vrZ\",\"t\":5,\"v\":0},{\"n\":\"vo\",\"t\":5,\"v\":100}]}]}]}]}]}}\n";
    return d;
}

bool KnaWriter::write(const std::string& path, const FallingEgg& egg, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << document(egg);
    // Closing first flushes the buffer, so a late write error shows in the test below.
    out.close();
    if (!out && error) *error = "cannot write " + path;
    return bool(out);
}

}  // namespace bundle
