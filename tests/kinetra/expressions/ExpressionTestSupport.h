// Animations with expressions written in the tests, played under the manual clock, and a way to run one
// expression text for a chosen property and read its result as JSON.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "tests/kinetra/player/PlayerTestSupport.h"

namespace kxtest {

using kptest::document;
using kptest::layer;

inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') { out += "\\n"; continue; }
        out += c;
    }
    return out + "\"";
}

// Expression keys of a property: the text and the names it reads.
inline std::string expression(const std::string& text, const std::vector<std::string>& defines = {}) {
    std::string json = ",\"pEx\":" + quoted(text) + ",\"exDef\":[";
    for (size_t i = 0; i < defines.size(); ++i) json += (i ? "," : "") + quoted(defines[i]);
    return json + "]";
}

// A transform group with labels, optionally an expression on the position or the rotation.
inline std::string labelledTransform(double x, double y, double rotation = 0, const std::string& positionExtra = "",
                             const std::string& rotationExtra = "") {
    return "{\"n\":\"atg\",\"l\":\"Transform\",\"p\":[{\"n\":\"a\",\"l\":\"Anchor Point\",\"t\":1,\"v\":[0,0,0]},"
           "{\"n\":\"p\",\"l\":\"Position\",\"t\":1,\"v\":[" + std::to_string(x) + "," + std::to_string(y) + ",0]" +
           positionExtra + "},{\"n\":\"s\",\"l\":\"Scale\",\"t\":1,\"v\":[100,100,100]},"
           "{\"n\":\"rZ\",\"l\":\"Rotation\",\"t\":5,\"v\":" + std::to_string(rotation) + rotationExtra +
           "},{\"n\":\"o\",\"l\":\"Opacity\",\"t\":5,\"v\":100}]}";
}

// The layer model of that name (the first of several).
inline KNLayerInformation* layerNamed(KTAnimation& animation, const std::string& name) {
    const auto& byName = animation.animationInformation()->layerByName();
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second.front().get();
}

// The value of a /proc/<pid>/status field ("" when the kernel has none).
inline std::string statusField(const std::string& pid, const std::string& field) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    return "";
}

// A property by its path of match names below the layer.
inline KNProperty* propertyAt(KNPropertyGroup* group, const std::vector<std::string>& path) {
    KNProperty* property = nullptr;
    for (const std::string& name : path) {
        auto it = group->getProperties().find(name);
        if (it == group->getProperties().end()) return nullptr;
        property = it->second.get();
        group = property;
    }
    return property;
}

class ExpressionTest : public kptest::ManualClockTest {
protected:
    void SetUp() override {
        kptest::ManualClockTest::SetUp();
        // These tests look into the engine (its context, globals and expressions' states): it runs here.
        KTExpressionWorker::setEnabled(false);
        KTExpressionInterface::setTimeLimit(10);
        KTExpressionInterface::setPreparationTimeLimit(10);
        KTExpressionInterface::setFrameBudget(1e9);
    }
    void TearDown() override {
        KTExpressionInterface::setTimeLimit(0.1);
        KTExpressionInterface::setPreparationTimeLimit(1);
        KTExpressionInterface::setFrameBudget(0.5);
        animation_.reset();
        KTExpressionWorker::setEnabled(true);
        kptest::ManualClockTest::TearDown();
    }

    KTKinetraAnimation& play(const std::string& json) {
        animation_ = KTKinetraAnimation::create();
        animation_->buildWithInformation(kptest::parse(json));
        return *animation_;
    }

    KTExpressionInterface& interface() { return *animation_->expressionInterface(); }

    // The first components of a property's current value.
    std::vector<float> valueOf(const std::string& layerName, const std::vector<std::string>& path) {
        KNProperty* property = propertyAt(layerNamed(*animation_, layerName), path);
        EXPECT_TRUE(property) << layerName;
        if (!property) return {};
        const BKValue& v = property->getValue()->value();
        return std::vector<float>(v.data(), v.data() + v.size());
    }

    // Runs the text for the property (by layer name and path) and gives the result as JSON ("undefined"
    // for undefined, "" for no value).
    std::string run(const std::string& text, const std::string& layerName = "A",
                    const std::vector<std::string>& path = {"TransformGroup", "Position"},
                    const std::vector<std::string>& defines = {}) {
        auto expression = std::make_shared<KTExpression>();
        expression->setExpression(text);
        expression->setPropertiesToDefine(defines);
        KNLayerInformation* layer = layerNamed(*animation_, layerName);
        KNProperty* property = layer ? propertyAt(layer, path) : nullptr;
        platform::ScriptValue result = interface().evaluateExpression(*expression, property, layer);
        return describe(result);
    }

    std::string describe(const platform::ScriptValue& value) {
        if (value.isEmpty()) return "";
        if (value.isUndefined()) return "undefined";
        auto context = interface().context();
        context->globalObject().setProperty("__described", value);
        return context->evaluate("JSON.stringify(__described)").toString();
    }

    std::shared_ptr<KTKinetraAnimation> animation_;
};

// One layer per rotation expression, named L0, L1, ..., each turned by 3 before its expression; the limits
// are put back to their defaults afterwards.
class LayersTest : public ExpressionTest {
protected:
    void TearDown() override {
        KTExpressionInterface::setMemoryBound(256.0 * 1024 * 1024);
        KTExpressionInterface::setCallSizeLimit(1 << 20);
        ExpressionTest::TearDown();
    }
    KTKinetraAnimation& playLayers(const std::vector<std::string>& rotations) {
        std::string layers;
        for (size_t i = 0; i < rotations.size(); ++i)
            layers += (i ? "," : "") + layer(static_cast<int>(i + 1), "L" + std::to_string(i),
                                             labelledTransform(0, 0, 3, "", expression(rotations[i])));
        return play(document(10, 400, 300, layers));
    }
    float rotationOf(size_t i) { return valueOf("L" + std::to_string(i), {"TransformGroup", "RotateZ"})[0]; }
    KTExpression* expressionOf(size_t i) {
        return propertyAt(layerNamed(*animation_, "L" + std::to_string(i)), {"TransformGroup", "RotateZ"})->getExpression();
    }
    double global(const std::string& name) { return interface().context()->evaluate(name).toNumber(); }
};

// Expressions in worker processes, with their test hooks and the default limits; the workers' settings are put
// back afterwards.
class WorkerTest : public ExpressionTest {
protected:
    void SetUp() override {
        ExpressionTest::SetUp();
        KTExpressionWorker::setEnabled(true);
        KTExpressionWorker::setTestHooks(true);
        KTExpressionInterface::setTimeLimit(0.1);
        KTExpressionInterface::setPreparationTimeLimit(1);
        KTExpressionInterface::setFrameBudget(0.5);
    }
    void TearDown() override {
        KTExpressionWorker::setTestHooks(false);
        KTExpressionWorker::setExecutablePath("");
        KTExpressionWorker::setAnswerMargin(0.25);
        KTExpressionWorker::setMostWorkers(0);
        KTExpressionInterface::setMemoryBound(256.0 * 1024 * 1024);
        ExpressionTest::TearDown();
    }
};

}  // namespace kxtest
