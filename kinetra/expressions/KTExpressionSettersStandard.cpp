// KTExpressionSetters: the tool's global standard functions: eval, the interpolations, colour conversions,
// lookAt, and the globals that call a member function of the current property.
#include <cmath>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionSetters.h"
#include "platform/graphics/Color.h"

namespace {

using platform::ScriptCall;
using platform::ScriptValue;

KTExpressionInterface* running() { return KTExpressionInterface::currentInterface().get(); }

// A value that is not an array gives an empty list. The cap bounds the loop however large a length
// the script's array reports, and the one extra element marks the list as too long, so the size
// tests in the colour conversions can turn it down.
std::vector<float> floatsOf(const ScriptValue& array) {
    std::vector<float> numbers;
    if (!array.isArray()) return numbers;
    const double count = array.property("length").toNumber();
    const unsigned most = KTExpressionSetters::kMostComponents;
    for (unsigned i = 0; i < count && i < most; ++i) numbers.push_back(static_cast<float>(array.at(i).toNumber()));
    if (count > most) numbers.push_back(0);  // longer than any colour or point: the wrong shape
    return numbers;
}

ScriptValue numbers(platform::ScriptContext& c, const double* values, size_t n) {
    std::vector<ScriptValue> elements;
    for (size_t i = 0; i < n; ++i) elements.push_back(c.makeNumber(values[i]));
    return c.makeArray(elements);
}

// Fetches the prepared form of the script text for this mode, defines the names it asks for as
// globals, then evaluates it. Does nothing without a running interface and a current expression.
ScriptValue evalNative(ScriptCall& call, const std::string& mode) {
    KTExpressionInterface* I = running();
    if (!I || !I->currentExpression()) return {};
    // The shared pointer must stay in scope until evaluate returns, because correction below is
    // only a reference into the object it holds.
    const std::shared_ptr<const KTExpressionCorrection> kept =
        I->currentExpression()->getEvalutionForSubExpression(call.argument(0).toString(), mode);
    const KTExpressionCorrection& correction = *kept;
    ScriptValue global = call.context->globalObject();
    for (const std::string& name : correction.toDefine) {
        if (name.empty()) continue;
        std::string attribute = name;
        // Turns a script name into a table key, width into Width. The cast to unsigned char is
        // needed because toupper is undefined for negative char values, which bytes outside ASCII
        // can be.
        attribute[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(attribute[0])));
        ScriptValue value = KTExpressionSetters::getValueForArgument(attribute, I->currentLayer(), I->currentProperty());
        // A name without a value is still defined, as undefined. Left out, it would make the
        // evaluated text throw a ReferenceError on reading it instead of seeing undefined.
        global.setProperty(name, value.isEmpty() ? call.context->makeUndefined() : value);
    }
    return call.context->evaluate(correction.expressionForMode(mode));
}

// Accepts a short form with time and two values, and a long form with time, two time limits and
// two values. The short form uses the limits 0 and 1: for linear(0.5, 10, 20) the values are 10
// and 20. If either of the last two arguments is undefined, the call counts as short.
ScriptValue easeNative(ScriptCall& call, unsigned mode) {
    ScriptValue a[5];
    for (int i = 0; i < 5; ++i) a[i] = KTExpressionSetters::ensureValue(call.argument(i));
    if (a[3].isUndefined() || a[4].isUndefined())
        return KTExpressionSetters::easeWithMode(mode, a[0].toNumber(), 0, 1, a[1], a[2]);
    return KTExpressionSetters::easeWithMode(mode, a[0].toNumber(), a[1].toNumber(), a[2].toNumber(), a[3], a[4]);
}

// A global that calls the current property's member function of that name.
ScriptValue memberNative(ScriptCall& call, const std::string& member, bool unwrap) {
    // The member is looked up on every call rather than when the global is bound, so one binding
    // serves whichever property and layer are current at that moment.
    KTExpressionInterface* I = running();
    if (!I) return {};
    ScriptValue function = KTExpressionSetters::functionBlockWithName(member, I->currentProperty(), I->currentLayer());
    if (function.isEmpty()) return {};
    std::vector<ScriptValue> arguments;
    for (size_t i = 0; i < call.arguments.size(); ++i)
        arguments.push_back(unwrap ? KTExpressionSetters::ensureValue(call.arguments[i]) : call.arguments[i]);
    return call.context->invokeNative(function, std::move(arguments));
}

// Missing components become 0, so a two-element point such as [1, 2] lies at depth 0.
Vec3 pointOf(const std::vector<float>& p) {
    return {p.size() > 0 ? p[0] : 0.0f, p.size() > 1 ? p[1] : 0.0f, p.size() > 2 ? p[2] : 0.0f};
}

}  // namespace

// Goes by way of HSB, which the platform colour can convert. Input without exactly four components
// gives four zeros; other input is clamped to 0 to 1 first.
std::vector<double> KTExpressionSetters::hslToRgb(const std::vector<float>& hsla) {
    if (hsla.size() != 4) return {0, 0, 0, 0};
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = std::clamp(hsla[i], 0.0f, 1.0f);
    const float h = c[0], s = c[1], l = c[2], a = c[3];
    // This is the HSB brightness for the given lightness and saturation. With s = 0.5 and l = 0.25
    // it is (0.5 + 0.5 * 0.5) / 2 = 0.375, and the HSB saturation below becomes 2 * 0.125 / 0.375,
    // about 0.667. A brightness of 0 must be handled before that division.
    const float v = (2 * l + (1 - std::fabs(2 * l - 1)) * s) / 2;
    // Black keeps its alpha.
    if (v == 0) return {0, 0, 0, a};
    const platform::Color rgb = platform::Color::fromHSB(h, 2 * (v - l) / v, v, a);
    return {rgb.red, rgb.green, rgb.blue, rgb.alpha};
}

std::vector<double> KTExpressionSetters::rgbToHsl(const std::vector<float>& rgba) {
    if (rgba.size() != 4) return {0, 0, 0, 0};
    const platform::Color color(rgba[0], rgba[1], rgba[2], rgba[3]);
    double h = 0, s = 0, v = 0, a = 0;
    color.toHSB(&h, &s, &v, &a);
    // Undoes the step in hslToRgb: a brightness of 0.375 with a saturation of about 0.667 gives a
    // lightness of 0.25.
    const float L = static_cast<float>(v * 0.5 * (2 - s));
    // The largest value that s * v can take at this lightness, used as the divisor for the
    // saturation. It is 1 at L = 0.5 and falls to 0 at both ends, where the division has to be
    // skipped. For L = 0.25 it is 0.5, so 0.25 / 0.5 gives back a saturation of 0.5.
    const float I = 1 - std::fabs(2 * L - 1);
    // White and black have no saturation but keep their hue, lightness and alpha.
    if (I == 0) return {h, 0, L, a};
    return {h, s * v / I, L, a};
}

// Finds X and Y from the direction between the points, derives Z by turning two axes through them,
// then adjusts the angles according to which side of F the target lies on. The result is in
// degrees, and two equal points give zeros. From the origin, a target at (0, 1, 1) gives (315, 0,
// 0).
std::array<double, 3> KTExpressionSetters::lookAt(const Vec3& F, const Vec3& T) {
    if (F.x == T.x && F.y == T.y && F.z == T.z) return {0, 0, 0};
    float dx = T.x - F.x, dy = T.y - F.y, dz = T.z - F.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len != 0) dx /= len, dy /= len, dz /= len;
    // Moves the depth slightly off zero when the direction lies flat but has both an x and a y
    // part. Flat directions along a single axis keep their exact 0, which the special cases below
    // test for.
    const float z = (dz == 0 && dx != 0 && dy != 0) ? 0.0001f : dz;
    float X = std::atan2(dy, z);
    float Y = std::atan2(std::cos(X) * dx, z);
    // These cases overwrite the atan2 results, so they must come after them. A target straight
    // along negative x gives -90 degrees from atan2 and is stored as three quarters of a turn, 270
    // degrees, instead.
    if (dx < 0 && dy == 0 && z == 0) Y = 4.712389f;
    if (dx == 0 && dy == 0 && z < 0) Y = 0;
    if (dx == 0 && z == 0 && dy < 0) X = 1.5707964f;
    if (dx == 0 && z == 0 && dy >= 0) X = 4.712389f;
    // R: rotation by Y about the unit axis (0, cos X, sin X).
    const float ax = 0, ay = std::cos(X), az = std::sin(X);
    const float cy = std::cos(Y), sy = std::sin(Y);
    // Rodrigues' rotation formula: the vector times the cosine, plus the cross product with the
    // axis times the sine, plus the part along the axis. It needs an axis of unit length, which
    // (0, cos X, sin X) has for any X.
    const auto rotate = [&](float vx, float vy, float vz, float out[3]) {
        const float cx = ay * vz - az * vy, cyy = az * vx - ax * vz, cz = ax * vy - ay * vx;
        const float d = ax * vx + ay * vy + az * vz;
        out[0] = vx * cy + cx * sy + ax * d * (1 - cy);
        out[1] = vy * cy + cyy * sy + ay * d * (1 - cy);
        out[2] = vz * cy + cz * sy + az * d * (1 - cy);
    };
    float r[3], u[3];
    rotate(0, -std::sin(X), std::cos(X), r);
    rotate(1, 0, 0, u);
    // Only the x and z parts of the turned axis are kept and normalised. Z is then the angle
    // between u and the horizontal direction (-nz, 0, nx), taken from their dot product.
    float nx = r[0], nz = r[2];
    const float nl = std::sqrt(nx * nx + nz * nz);
    if (nl != 0) nx /= nl, nz /= nl;
    const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (ul != 0) u[0] /= ul, u[1] /= ul, u[2] /= ul;
    float Z = (X != 0 && Y != 0) ? std::acos(u[2] * nx - u[0] * nz) : 0.0f;
    const double twoPi = 2 * M_PI, pi = M_PI;
    double Xd = X, Yd = Y, Zd = Z;
    // From here on the original coordinates are compared, not the normalised or nudged ones, so a
    // target at exactly the same depth skips the X and Y adjustments. For the target (0, 1, 1), X
    // is 45 degrees and becomes 360 - 45 = 315.
    if (T.z != F.z) {
        if (T.y > F.y) Xd = twoPi - std::fabs(X);
        else if (T.y < F.y) Xd = std::fabs(X);
    }
    if (T.z > F.z) {
        if (T.x < F.x) Yd = twoPi - std::fabs(Y);
    } else if (T.z < F.z) {
        if (T.x < F.x) Yd = std::fabs(Y) + pi;
        else if (T.x > F.x) Yd = Y + pi;
    }
    if (T.x < F.x) {
        if (T.y < F.y) Zd = pi - Z;
        else if (T.y > F.y) Zd = Z + pi;
    } else if (T.x > F.x) {
        if (T.y < F.y) Zd = Z + pi;
        else if (T.y > F.y) Zd = pi - Z;
    }
    const double degrees = 57.29577951308232;
    return {static_cast<float>(Xd) * degrees, static_cast<float>(Yd) * degrees, static_cast<float>(Zd) * degrees};
}

// Sets the functions as properties of the global object, replacing earlier ones of the same name.
// The interface is read only for its mode; the functions that need an interface ask for the
// running one when called.
void KTExpressionSetters::bindStandardFunctionsToContext(platform::ScriptContext& context,
                                                         KTExpressionInterface& interface) {
    ScriptValue global = context.globalObject();
    const std::string mode = interface.mode();
    const auto bind = [&](const char* name, platform::NativeFunction function) {
        global.setProperty(name, context.makeFunction(name, std::move(function)));
    };
    // The mode is captured by value, because the local string is gone by the time a script calls
    // eval. It stays the one in force at binding, even if the interface's mode changes later.
    bind("eval", [mode](ScriptCall& call) { return evalNative(call, mode); });
    const char* eases[] = {"linear", "ease", "easeIn", "easeOut"};
    // The position in the list is the mode number handed to easeWithMode, so reordering the names
    // would give them different curves.
    for (unsigned m = 0; m < 4; ++m) bind(eases[m], [m](ScriptCall& call) { return easeNative(call, m); });
    bind("hslToRgb", [](ScriptCall& call) {
        const std::vector<double> rgb = hslToRgb(floatsOf(ensureValue(call.argument(0))));
        return numbers(*call.context, rgb.data(), rgb.size());
    });
    bind("rgbToHsl", [](ScriptCall& call) {
        const std::vector<double> hsl = rgbToHsl(floatsOf(ensureValue(call.argument(0))));
        return numbers(*call.context, hsl.data(), hsl.size());
    });
    bind("lookAt", [](ScriptCall& call) {
        const std::array<double, 3> angles = lookAt(pointOf(floatsOf(ensureValue(call.argument(0)))),
                                                    pointOf(floatsOf(ensureValue(call.argument(1)))));
        return numbers(*call.context, angles.data(), angles.size());
    });
    const std::pair<const char*, const char*> members[] = {
        {"valueAtTime", "ValueAtTime"}, {"velocityAtTime", "VelocityAtTime"}, {"speedAtTime", "SpeedAtTime"},
        {"loopOut", "LoopOut"}, {"loopIn", "LoopIn"}, {"loopOutDuration", "LoopOutDuration"},
        {"loopInDuration", "LoopInDuration"}, {"nearestKey", "NearestKey"},
    };
    for (const auto& [name, member] : members) {
        // Copied into a named string because a C++17 lambda cannot capture a structured binding;
        // the closure then holds its own copy.
        const std::string m = member;
        bind(name, [m](ScriptCall& call) { return memberNative(call, m, true); });
    }
    const std::pair<const char*, const char*> conversions[] = {
        {"toWorld", "ToWorld"}, {"fromWorld", "FromWorld"}, {"toWorldVec", "ToWorldVec"},
        {"fromWorldVec", "FromWorldVec"}, {"toComp", "ToComp"}, {"fromComp", "FromComp"},
        {"toCompVec", "ToCompVec"}, {"fromCompVec", "FromCompVec"},
    };
    for (const auto& [name, member] : conversions) {
        const std::string m = member;
        // The arguments are passed on as they came, since the conversion member unwraps its point
        // itself.
        bind(name, [m](ScriptCall& call) { return memberNative(call, m, false); });
    }
}
