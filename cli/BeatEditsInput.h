// The user's beat edits of a record (analysis/BeatEdits.h) as the analysing
// commands take them: applied by default, left out with --ignore-edits, and
// said in the output (how many edits, how many beats of the fragment they
// changed). A stored text that cannot be read is told on standard error
// ("kavenor-cli COMMAND: the beat edits of FILE cannot be read: left out") and
// applies nothing; the figures are then the automatic ones.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "analysis/VariabilityInfo.h"
#include "cli/CliSupport.h"

class PGFiles;

namespace kavenor::cli {

struct EditChoice {
  bool ignore = false;
  // Filled by ApplyRecordEdits.
  int edits = 0;          // edits stored in the record
  bool applied = false;   // and laid over the beats
};

void AddEditOption(CLI::App& app, EditChoice& choice);
// Reads the edits from the open record's properties and, unless ignored, puts
// the edited beat list into `info` (which holds the extraction).
void ApplyRecordEdits(PGFiles& record, VariabilityInfo& info, EditChoice& choice, const std::string& file,
                      const char* command);
// Adds "edits", "edits_applied" and "edited_beats" (beats of from ... to that
// the edits changed) to `object`.
void AddEditsJson(Json& object, const EditChoice& choice, const VariabilityInfo& info, double from, double to);
// "edited by hand: 3 beats of the fragment (4 edits)" or "... (4 edits,
// ignored)"; nothing for a record without edits.
std::string EditsPlain(const EditChoice& choice, const VariabilityInfo& info, double from, double to);

}  // namespace kavenor::cli
