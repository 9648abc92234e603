// Kind of a property: 1 to 134 in the order of the short-key table, 0 for a name the table does not know.
#pragma once

using KNPropertyIdentifier = int;
