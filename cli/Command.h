// Command registry of kavenor-cli. Each command lives in its own source file and
// registers itself with KAVENOR_CLI_COMMAND; main() dispatches on the first word.
// A command returns the process exit status: 0 success, 1 failure, 2 bad usage.
#pragma once

#include <string>
#include <vector>

namespace kavenor::cli {

using Args = std::vector<std::string>;  // the words after the command name
using CommandFn = int (*)(const Args& args);

struct Command {
  const char* name;
  const char* usage;  // one line, shown by "kavenor-cli help"
  CommandFn run;
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

}  // namespace kavenor::cli

#define KAVENOR_CLI_CONCAT2(a, b) a##b
#define KAVENOR_CLI_CONCAT(a, b) KAVENOR_CLI_CONCAT2(a, b)
#define KAVENOR_CLI_COMMAND(name, usage, fn)                                   \
  static const bool KAVENOR_CLI_CONCAT(kRegistered_, __LINE__) =               \
      ::kavenor::cli::RegisterCommand({name, usage, fn})
