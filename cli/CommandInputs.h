// What several commands read besides their words: the record named on the
// command line and the diagnosis databases. A failure is told on standard
// error as "kavenor-cli COMMAND: ..." and comes back as false; the caller
// returns status 1.
#pragma once

#include <string>
#include <vector>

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

}  // namespace kavenor::cli
