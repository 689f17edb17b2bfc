// The program's command line without a window: the switches Kavenor knows and
// the record path given to it. A file manager passes the record as one
// argument; a shell may split a path with blanks, so the words are joined
// again. GUI-free.
#pragma once

#include <string>
#include <vector>

#include "core/MString.h"

struct StartArguments {
  // "--simulated-sensor", or KAVENOR_SIMULATED_SENSOR=1: the transport finds a
  // simulated sensor unit in place of real units.
  bool simulatedSensor = false;
  // "--automation": started by the session bus for an automation client (the
  // main window comes up minimised).
  bool automation = false;
  // "--help" or "-h", "--version": the program prints StartUsage or its
  // version and ends without a window.
  bool help = false;
  bool version = false;
  // The command line without the program's name and the switches above, with
  // every double quote removed.
  MString commandLinePath;
};

// The text of "kavenor --help" (UTF-8, English as the command-line tool's).
const char* StartUsage();

// `args` without the program's name (UTF-8); `simulatedEnv` is the value of
// KAVENOR_SIMULATED_SENSOR or null.
StartArguments ParseStartArguments(const std::vector<std::string>& args, const char* simulatedEnv);

// Whether a command-line path is taken as a record: it holds ".pwv" (this case)
// first found at position 3 or later.
bool IsRecordCommandLine(const MString& path);

// A relative record path taken against the folder the program was started in
// (`cwd`, without a trailing "/"), as a shell user means "kavenor r.pwv"; an
// absolute or empty path, or an empty `cwd`, is returned as it is.
MString AbsoluteCommandLinePath(const MString& path, const std::string& cwd);
