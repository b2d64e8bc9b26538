#pragma once
// The range checks the run routines make before anything is logged or started.

#include "project/range_notation.h"

#include <optional>

namespace gatherly {

// A two-corner range a routine can place: both rows convert, both column names are among the 256
// (an empty name is not), rows start at 1 and run downwards, columns run rightwards.
std::optional<RangeBounds> placeableRange(const QString& text);

// The address handed to the engine: the corners rebuilt from their letters and rows, so that blanks
// or "$" typed in the settings do not reach it ("$a$7 : p10" -> "A7:P10").
QString addressOf(const RangeBounds& bounds);

// Column letters of a column index (1 to 256).
QString columnName(int column);

} // namespace gatherly
