// What every command of kavenor-cli shares on top of CLI11 and nlohmann-json:
// parsing a command's words with the project's exit statuses, reporting bad
// usage in one form, and writing JSON on one line in the tool's own layout.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <string>

#include "cli/Command.h"

namespace kavenor::cli {

// Objects keep their members in the order they were set.
using Json = nlohmann::ordered_json;

// A command's parser: "kavenor-cli NAME", described by `description`, with --help.
CLI::App CommandApp(const std::string& name, const std::string& description);

// Parses the command's words. Returns -1 when the command should go on;
// otherwise the exit status to return at once: 0 after --help (the help on
// standard output), 2 for bad usage (BadUsage with the parser's complaint).
int ParseCommand(CLI::App& app, const Args& args, const std::string& usage);

// The same with CLI11's own complaint on standard error (the parser's message
// and its hint to --help), followed by "usage: kavenor-cli USAGE" unless
// `usage` is null. --help prints CLI11's help and returns 0.
int ParseCommandCli11(CLI::App& app, const Args& args, const char* usage);

// "kavenor-cli NAME: PROBLEM" (unless it is empty) and "usage: kavenor-cli
// USAGE" on standard error; returns 2, the status of bad usage.
int BadUsage(const std::string& name, const std::string& problem, const std::string& usage);

// -q, --quiet: no progress and no notes; results, warnings (a figure differs
// from what was asked) and errors still come.
void AddQuietFlag(CLI::App& app, bool& quiet);
// Whether progress belongs on standard error: only for a person watching a
// terminal, never in a log or a pipe, and not after --quiet.
bool ShowProgress(bool quiet);

// --pretty: JSON indented over several lines for reading; one line otherwise.
void AddPrettyFlag(CLI::App& app, bool& pretty);
// The value as the command prints it, ending in a newline: JsonLine, or
// indented by two spaces when `pretty`.
std::string JsonOutput(const Json& value, bool pretty);
// A JSON line already made (a long one written piece by piece) as JsonOutput
// would print it.
std::string JsonOutput(const std::string& line, bool pretty);

// The value on one line: ", " between members, ": " after keys, non-ASCII text
// as UTF-8 (invalid bytes replaced by U+FFFD), reals in their shortest exact form.
std::string JsonLine(const Json& value);

// Standing in for standard input or output ("-") where a file is needed:
// a new empty file only this user can read, "$TMPDIR/kavenor-STEM-XXXXXX"
// (/tmp without TMPDIR); its path, or empty when it cannot be made.
std::string MakePrivateTemporary(const char* stem);
// Copies everything readable from one descriptor to another, retrying on
// interruption; false on a failed read or write.
bool CopyDescriptor(int from, int to);

}  // namespace kavenor::cli
