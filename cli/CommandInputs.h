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
// it does not exist or cannot be read, "FILE is not a record" when it holds no
// readable time mark or no sample after it (the record is closed then).
bool OpenRecord(PGFiles& record, const std::string& file, const char* command);

// A file named on the command line, "-" meaning standard input. Readers that
// seek (the record reader walks a file back and forth; a text is read twice)
// get standard input copied whole into a private temporary file, removed
// again when this object goes. Not copyable.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  // The path to read for `file`; for "-", the copy of standard input. False,
  // told as "kavenor-cli COMMAND: cannot read standard input", when the copy
  // cannot be made.
  bool Resolve(const std::string& file, const char* command);
  const std::string& Path() const { return path_; }
  // How messages name it: the name given, or "standard input".
  const std::string& Shown() const { return shown_; }
  bool IsStdin() const { return !temporary_.empty(); }

 private:
  std::string path_, shown_, temporary_;
};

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
