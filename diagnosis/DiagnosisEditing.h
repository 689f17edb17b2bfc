// The data side of the diagnosis editor: the list items of the database, the
// limit cells of one entry, and the limits tree built back from edited cells.
// Pure functions over a DiagnoseManager; GUI thread only like the manager.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MString.h"
#include "core/MVariant.h"

class DiagnoseManager;

struct DiagnosisListItem {
  MString name;  // text form of the entry's "Name"
  int32_t id = -1;
};

// One row of the limits grid: the feature key and the lower and upper limit texts.
struct LimitCells {
  MString key;
  MString lower;
  MString upper;
};

// What the editor shows for one entry.
struct DiagnosisView {
  bool exists = false;
  MString name;
  MString description;
  std::vector<LimitCells> rows;  // one per feature, in feature-list order
};

// One item per entry, in database order.
std::vector<DiagnosisListItem> DiagnosisList(const DiagnoseManager& manager);
// The entry's texts and, for every feature, its limits as text (empty cells
// where the entry has none). Absent entries give empty texts and cells.
DiagnosisView ViewOfEntry(const DiagnoseManager& manager, int32_t id);
// A fresh limits tree from grid rows: a cell whose text is a number gives that
// feature a "Min" or "Max" (the comma accepted as decimal separator, a whole
// value stored as an integer); other text is dropped. Rows with neither limit
// add nothing.
void LimitsFromCells(const std::vector<LimitCells>& rows, MVarArray& limits);
// A limit cell that holds text but no number: it would be lost at saving, so
// the editor refuses to save until it is mended. Row and column of the first
// such cell (column 1 lower, 2 upper); row -1 when there is none. Cells of
// blanks only count as empty.
struct LimitCellRef {
  int row = -1;
  int column = 0;
};
LimitCellRef FirstBadLimit(const std::vector<LimitCells>& rows);
// Whether the shared file (only read) holds an entry of that identifier. Such
// an entry comes back from it with every reload, so it cannot be deleted; a
// copy the user edited is kept in the user's file under the same identifier.
bool InSharedDatabase(const DiagnoseManager& manager, int32_t id);
// An identifier for a new entry: seconds since 1970, saturated to 32 bits.
int32_t IdentifierFromTime(int64_t secondsSince1970);
// The identifier of the time, or the next one up (then down) that no entry
// holds yet: two entries made within one second must not become one.
int32_t FreeIdentifier(const DiagnoseManager& manager, int64_t secondsSince1970);
