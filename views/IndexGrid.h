// The two-column grid in which the analysis views list an index table: the
// index name and the text form of its value, with the norm and description as
// the row's tooltip; an index the fragment could not give shows its dash in
// grey, its reason leading the tooltip. GUI thread only.
#pragma once

class MVarArray;
class QTableWidget;
class QWidget;

namespace indexgrid {

// An empty read-only grid "ResSG" with the headers "Параметр" and "Значение"
// and rows 20 pixels high.
QTableWidget* Make(QWidget* parent);
// One row per entry of `table`, in table order. An empty table leaves no rows,
// or one empty row when `emptyRow` is set.
void Fill(QTableWidget& grid, const MVarArray& table, bool emptyRow);

}  // namespace indexgrid
