// The expression engine as the document model sees it: one interface per animation, with its own script
// context, that runs a property's expression and hands back the script's result.
#pragma once

#include <optional>

#include "kinetra/model/KTObject.h"

class KNLayerInformation;
class KNProperty;
class KTExpression;

class KTExpressionInterface {
public:
    virtual ~KTExpressionInterface();

    // Runs the expression for the property of the layer. The result is the script's value (marked as a
    // script value), or nothing for a nil result; script errors are the engine's affair.
    virtual std::optional<KTObject> evaluateExpression(KTExpression& expression, KNProperty* property,
                                                       KNLayerInformation* layer) = 0;
};
