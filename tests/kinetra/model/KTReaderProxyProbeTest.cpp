/*
 * Checks that KTReader chooses its expression mode by whether the script engine offers Proxy, and
 * that a parsed property then carries the matching expression.
 */
#include <gtest/gtest.h>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTReader.h"
#include "platform/script/ScriptContext.h"

namespace {

TEST(KTReader, ExpressionModeComesFromTheScriptEngine) {
    const bool engineHasProxies =
        platform::ScriptContext::create()->evaluate("typeof Proxy !== 'undefined'").toBool();
    EXPECT_TRUE(engineHasProxies);  // the platform's engine offers proxies
    EXPECT_EQ(KTReader::scriptEngineHasProxies(), engineHasProxies);

    KTReader reader;
    EXPECT_EQ(reader.useExpressionProxies(), engineHasProxies);
    // The property has different text under pEx and cEx, so the text the reader keeps tells which
    // mode it used: proxied with proxies, called without them.
    auto animation = reader.parseData(
        R"({"v":1.005,"rootLayer":{"p":[{"n":"o","t":5,"v":1,"pEx":"proxied","cEx":"called"}]}})");
    ASSERT_NE(animation, nullptr);
    ASSERT_FALSE(animation->layers().empty());
    auto opacity = animation->layers()[0]->getProperties().find("Opacity");
    ASSERT_NE(opacity, animation->layers()[0]->getProperties().end());
    ASSERT_TRUE(opacity->second->hasExpression());
    EXPECT_EQ(opacity->second->getExpression()->getExpression(), engineHasProxies ? "proxied" : "called");
}

}  // namespace
