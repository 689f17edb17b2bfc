#include "cli/CommandInputs.h"

#include <cstdio>

#include "analysis/BeatSummary.h"
#include "core/SysUtils.h"
#include "diagnosis/DiagnoseManager.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {

bool OpenRecord(PGFiles& record, const std::string& file, const char* command) {
  const MString path = MString::FromUtf8(file);
  if (PathExists(path) && record.Open(path)) return true;
  std::fprintf(stderr, "kavenor-cli %s: cannot open %s\n", command, file.c_str());
  return false;
}

bool MergeDatabases(DiagnoseManager& manager, const std::vector<std::string>& files, const char* command) {
  if (files.empty()) {
    manager.MergeFile(DefaultSharedDatabasePath());
    manager.MergeFile(DefaultUserDatabasePath());
  }
  for (const std::string& file : files) {
    if (!manager.MergeFile(MString::FromUtf8(file))) {
      std::fprintf(stderr, "kavenor-cli %s: cannot read the database %s\n", command, file.c_str());
      return false;
    }
  }
  return true;
}

const char kBeatOptionsUsage[] = "[--beats rate|pulse] [--correction none|auto]";

BeatSource BeatChoice::Source() const {
  BeatSource source = BeatSource::Pulse;
  beatsummary::ParseSource(beats, &source);
  return source;
}

CorrectionMode BeatChoice::Correction() const {
  CorrectionMode mode = CorrectionMode::Auto;
  beatsummary::ParseCorrection(correction, &mode);
  return mode;
}

void AddBeatOptions(CLI::App& app, BeatChoice& choice) {
  app.add_option("--beats", choice.beats,
                 "where the intervals come from: pulse (the time between the individual beats found on the pulse "
                 "wave, the default) or rate (60 / the stored heart rate at each beat)")
      ->check(CLI::IsMember({"rate", "pulse"}));
  app.add_option("--correction", choice.correction,
                 "correction of ectopic, missed and extra beats of the pulse-wave beats: auto (the default) or "
                 "none; the stored rate is never corrected")
      ->check(CLI::IsMember({"none", "auto"}));
}

}  // namespace kavenor::cli
