// The members of each kind of property group that the kind evaluators and the appliers work on: fixed
// lists of identifiers and match names, built once.
#pragma once

#include <string>
#include <vector>

#include "kinetra/model/KNPropertyIdentifier.h"

struct KNPropertyKinds {
    KNPropertyKinds() = delete;

    static const std::vector<KNPropertyIdentifier>& transformIdentifiers();
    static const std::vector<std::string>& transformNames();  // the same members by name, same order
    // The layer transform members whose expressions run before points are converted between spaces.
    static const std::vector<KNPropertyIdentifier>& transformExpressionIdentifiers();
    static const std::vector<std::string>& repeaterTransformNames();
    static const std::vector<KNPropertyIdentifier>& repeaterCopyIdentifiers();
    static const std::vector<std::string>& repeaterCopyNames();
    static const std::vector<std::string>& ellipseNames();
    static const std::vector<std::string>& starNames();
    static const std::vector<std::string>& rectangleNames();
    static const std::vector<std::string>& dashNames();
    static const std::vector<std::string>& textAnimatorNames();
    static const std::vector<std::string>& fillNames();
};
