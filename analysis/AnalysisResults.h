// What the analysis of the current record has found, kept for the whole run:
// the variability of the last fragment analysed (its Results() is the
// variability index table) and the pulse-wave index table. The analysis views
// fill it; the diagnosis, the report and the automation read it. Opening
// another record clears it. One per program; GUI thread only.
#pragma once

#include "analysis/IndexTable.h"
#include "analysis/StandardHrv.h"
#include "analysis/VariabilityInfo.h"
#include "core/MVariant.h"

struct AnalysisResults {
  VariabilityInfo variability;
  MVarArray pulseTable;
  // The standard figures of the same sample (from sampleStart to sampleEnd, s),
  // by the method chosen in the variability details ("Метод анализа"); the
  // method stays chosen when another record is opened.
  StandardHrvSettings standardSettings = StandardHrvSettings::For(HrvPreset::TaskForce);
  StandardHrvResult standard;
  MVarArray standardTable;  // the same keyed by id, for the diagnosis
  double sampleStart = 0.0, sampleEnd = 0.0;

  // Recomputes `standard` for the sample by the chosen method.
  void ComputeStandard() {
    standard = ComputeStandardHrvBetween(variability.Intervals(), sampleStart, sampleEnd, standardSettings);
    StandardTable(standard, &standardTable);
  }

  const MVarArray& VariabilityTable() const { return variability.Results(); }
  const MVarArray& PulseTable() const { return pulseTable; }

  // Forgets both tables (a new record, or a recent record chosen).
  void Clear() {
    variability.Clear();
    indextable::Reset(variability.Results());
    indextable::Reset(pulseTable);
    standard = StandardHrvResult();
    StandardTable(standard, &standardTable);
    sampleStart = sampleEnd = 0.0;
  }
};
