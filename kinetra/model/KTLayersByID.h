// A document's layers by identifier: the sorted index the property groups use, appended in file order by the
// reader and sorted once, a later layer with the same identifier replacing the earlier one.
#pragma once

#include <cstdint>
#include <memory>

#include "kinetra/model/KNPropertyIndex.h"

class KNLayerInformation;

using KTLayersByID = KNPropertyIndex<std::int32_t, std::shared_ptr<KNLayerInformation>>;
