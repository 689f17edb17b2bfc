// The EDF and EDF+ side of kavenor-cli import, in a file of its own.
#pragma once

#include "cli/Command.h"

namespace kavenor::cli {

// True when the file to import (the first word that is not an option or its
// value) ends in ".edf", whatever its case.
bool IsEdfImport(const Args& args);
// kavenor-cli import FILE.edf -o RECORD [--signal LABEL].
int RunEdfImport(const Args& args);

}  // namespace kavenor::cli
