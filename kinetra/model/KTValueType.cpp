/*
 * Maps the type codes of files to KTValueType and groups the types by how their values are held.
 */
#include "kinetra/model/KTValueType.h"

KTValueType KTValueTypeFromFileCode(long code) {
    // The enum has a fixed underlying type, so a negative code casts to a huge value that matches
    // no enumerator, and the tests below answer false for it.
    if (code <= 12) return static_cast<KTValueType>(code);
    // From here file codes and enumerators differ: file code 14 becomes 17, and 13 falls to the
    // default.
    switch (code) {
        case 14: return KTValueTypeNumber17;
        case 15: return KTValueTypeString;
        case 16: return KTValueTypeFileString;
        case 17: return KTValueTypeGradient;
        case 130: return KTValueTypeArray16;
        case 131: return KTValueTypeArray13;
        case 132: return KTValueTypeNoConversion14;
        case 139: return KTValueTypeNoConversion15;
        default: return KTValueTypeDefault;
    }
}

bool KTValueTypeIsArray(KTValueType type) {
    return type == KTValueTypeArray || type == KTValueTypeArray2 || type == KTValueTypeShape ||
           type == KTValueTypeArray13 || type == KTValueTypeArray16;
}

bool KTValueTypeIsPoint(KTValueType type) { return type == KTValueTypePoint || type == KTValueTypePoint2; }

bool KTValueTypeIsNumber(KTValueType type) { return type == KTValueTypeNumber || type == KTValueTypeNumber17; }

bool KTValueTypeIsInteger(KTValueType type) { return type == KTValueTypeInteger || type == KTValueTypeInteger2; }
