#include "kinetra/model/KNProperty.h"

// The applier table is keyed by match name and addresses the layer classes; until those exist a property
// has no appliers, so its values are stored and never pushed to a layer.
void KNProperty::chooseAppliers() {}
