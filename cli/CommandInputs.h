// What several commands read besides their words: the record named on the
// command line, the diagnosis databases, and the choice of the intervals the
// analysing commands share. A failure is told on standard error as
// "kavenor-cli COMMAND: ..." and comes back as false; the caller returns
// status 1.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/VariabilityInfo.h"

class DiagnoseManager;
class PGFiles;

namespace kavenor::cli {

// Opens the record at `file` (UTF-8) for reading only; "cannot open FILE" when
// it does not exist or is not a record.
bool OpenRecord(PGFiles& record, const std::string& file, const char* command);

// Merges the databases given, in order, each of which must be readable ("cannot
// read the database FILE"); with none given, the shared database and then the
// user's, as the program does, whichever of them can be read.
bool MergeDatabases(DiagnoseManager& manager, const std::vector<std::string>& files, const char* command);

// Where the intervals come from and how they are corrected, as every command
// that analyses beats takes it: --beats rate|pulse (default pulse) and
// --correction none|auto (default auto), so that the figures from the stored
// rate without correction stay one option away.
struct BeatChoice {
  std::string beats = "pulse";
  std::string correction = "auto";

  BeatSource Source() const;
  CorrectionMode Correction() const;
};
// The two options' words, for a command's usage line.
extern const char kBeatOptionsUsage[];
// Adds --beats and --correction to the command's parser, checked against
// their words (a wrong word is bad usage).
void AddBeatOptions(CLI::App& app, BeatChoice& choice);

}  // namespace kavenor::cli
