/*
 * Looks up a script's text through a replaceable loader or, without one, in the embedded sources.
 */
#include "kinetra/expressions/KTExpressionScripts.h"

namespace {

KTExpressionScripts::Loader& loader() {
    static KTExpressionScripts::Loader current;
    return current;
}

}  // namespace

void KTExpressionScripts::setLoader(Loader replacement) { loader() = std::move(replacement); }

std::optional<std::string> KTExpressionScripts::scriptNamed(const std::string& name) {
    // A set loader answers alone: its nullopt does not fall back to embedded().
    if (loader()) return loader()(name);
    for (const Source& source : embedded()) {
        if (source.name != name) continue;
        std::string text;
        for (const char* piece : source.pieces) text += piece;
        return text;
    }
    return std::nullopt;
}
