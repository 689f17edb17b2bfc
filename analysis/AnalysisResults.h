// What the analysis of the current record has found, kept for the whole run:
// the variability of the last fragment analysed (its Results() is the
// variability index table) and the pulse-wave index table. The analysis views
// fill it; the diagnosis, the report and the automation read it. Opening
// another record clears it. One per program; GUI thread only.
#pragma once

#include "analysis/IndexTable.h"
#include "analysis/VariabilityInfo.h"
#include "core/MVariant.h"

struct AnalysisResults {
  VariabilityInfo variability;
  MVarArray pulseTable;

  const MVarArray& VariabilityTable() const { return variability.Results(); }
  const MVarArray& PulseTable() const { return pulseTable; }

  // Forgets both tables (a new record, or a recent record chosen).
  void Clear() {
    variability.Clear();
    indextable::Reset(variability.Results());
    indextable::Reset(pulseTable);
  }
};
