// How a property's value is read: numbers, points, colours, arrays, or an object value.
#pragma once

#include <cstdint>

enum KTValueType : std::uint64_t {
    KTValueTypeNone = 0,
    KTValueTypeArray = 1,
    KTValueTypeArray2 = 2,
    KTValueTypePoint = 3,
    KTValueTypePoint2 = 4,
    KTValueTypeNumber = 5,
    KTValueTypeColor = 6,
    KTValueTypeNoConversion7 = 7,
    KTValueTypeNoConversion8 = 8,
    KTValueTypeInteger = 9,
    KTValueTypeInteger2 = 10,
    KTValueTypeShape = 11,  // shape path values
    KTValueTypeTextDocument = 12,
    KTValueTypeArray13 = 13,
    KTValueTypeNoConversion14 = 14,
    KTValueTypeNoConversion15 = 15,
    KTValueTypeArray16 = 16,
    KTValueTypeNumber17 = 17,
    KTValueTypeString = 18,
    KTValueTypeFileString = 19,  // stored as for 18
    KTValueTypeGradient = 20,
    KTValueTypePathLayer = 21,  // made by the reader for "pathLayer"
    KTValueTypeDefault = 22,
};

// The value type of a file's type code: codes up to 12 (negative ones too) keep their number.
KTValueType KTValueTypeFromFileCode(long code);

// Whether a type is held as a number array, a point, one number, a colour or an integer.
bool KTValueTypeIsArray(KTValueType type);
bool KTValueTypeIsPoint(KTValueType type);
bool KTValueTypeIsNumber(KTValueType type);
bool KTValueTypeIsInteger(KTValueType type);
