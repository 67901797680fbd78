// The set-up extras' database helper for the competitions.
#pragma once

#include "db/loaded.h"

namespace DB::PELUX {

// An update pass over the selection whose chain is `chain` with the three
// operations appended (a null operation is left out).
TableCursor cursorWithUpdates(const TableSelection& selection, AttributeOp* chain, AttributeOp* first,
                              AttributeOp* second, AttributeOp* third);

}  // namespace DB::PELUX
