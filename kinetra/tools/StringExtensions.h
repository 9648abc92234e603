// Small string utilities.
#pragma once

#include <string>

// A copy whose first character is capitalized ("opacity" gives "Opacity"); the empty string stays empty.
std::string firstCharacterCapitalizedString(const std::string& s);
