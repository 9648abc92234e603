// Internal to the appliers of KNProperty: the applier of each match name, as plain functions that the
// property wraps with itself. Layer appliers live in KNPropertyAppliers.cpp, shape-style appliers in
// KNPropertyShapeAppliers.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "kinetra/model/KNProperty.h"

namespace knappliers {

using ValueAction = void (*)(KNProperty& property, const BKValue& value, double time, KNLayerInformation& layer);
using ObjectAction = void (*)(KNProperty& property, KNObject* object, double time, KNLayerInformation& layer);

// One row of the dispatch: a value applier or an object applier.
struct Row {
    ValueAction value = nullptr;
    ObjectAction object = nullptr;
};
// A row as the numbers of its appliers in the lists of every applier (0: none): what a property keeps.
struct Numbers {
    std::uint8_t value = 0;
    std::uint8_t object = 0;
};
struct Table {
    std::unordered_map<std::string, Numbers> rows;
    std::size_t valueCount = 1;  // numbers given so far, 0 included
    std::size_t objectCount = 1;
};

// Adds a row for every name; a name already in the table keeps its earlier row.
void addRow(Table& table, const std::vector<std::string>& names, Row row);
// The rows of the shape style setters.
void addShapeStyleRows(Table& table);

}  // namespace knappliers
