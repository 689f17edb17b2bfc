#include "cli/BeatEditsInput.h"

#include <cstdio>

#include "analysis/BeatEdits.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {

void AddEditOption(CLI::App& app, EditChoice& choice) {
  app.add_flag("--ignore-edits", choice.ignore,
               "leave out the beats added, deleted and moved by hand in the program (the automatic beats only)");
}

void ApplyRecordEdits(PGFiles& record, VariabilityInfo& info, EditChoice& choice, const std::string& file,
                      const char* command) {
  BeatEdits edits;
  if (!edits.Load(record.Properties()))
    std::fprintf(stderr, "kavenor-cli %s: the beat edits of %s cannot be read: left out\n", command, file.c_str());
  choice.edits = static_cast<int>(edits.Edits().size());
  choice.applied = !choice.ignore && !edits.Empty() && info.Source() == BeatSource::Pulse;
  if (choice.applied) ApplyStoredEdits(record.Properties(), info);
}

void AddEditsJson(Json& object, const EditChoice& choice, const VariabilityInfo& info, double from, double to) {
  object["edits"] = choice.edits;
  object["edits_applied"] = choice.applied;
  object["edited_beats"] = BeatEdits::EditedCount(info.Beats(), from, to);
}

std::string EditsPlain(const EditChoice& choice, const VariabilityInfo& info, double from, double to) {
  if (choice.edits == 0) return std::string();
  return "edited by hand: " + std::to_string(BeatEdits::EditedCount(info.Beats(), from, to)) +
         " beats of the fragment (" + std::to_string(choice.edits) + " edits" +
         (choice.edits > 0 && !choice.applied ? ", ignored" : "") + ")\n";
}

}  // namespace kavenor::cli
