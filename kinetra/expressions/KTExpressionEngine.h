// The expression engine as the document model sees it: something that runs a property's expression and
// hands back the script's result as a model object.
#pragma once

#include <optional>

#include "kinetra/model/KTObject.h"

class KNLayerInformation;
class KNProperty;
class KTExpression;

class KTExpressionEngine {
public:
    virtual ~KTExpressionEngine();

    // Runs the expression for the property of the layer. The result is the script's value (marked as a
    // script value), or nothing when the run failed; script errors are the engine's affair.
    virtual std::optional<KTObject> evaluateExpressionForModel(KTExpression& expression, KNProperty* property,
                                                               KNLayerInformation* layer) = 0;
};
