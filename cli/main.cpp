#include <cstdio>
#include <cstring>

#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "core/Version.h"

namespace kavenor::cli {

static std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

static int Version(const Args& args) {
  CLI::App app = CommandApp("version", "Prints the program version.");
  app.allow_extras();  // words after it were always ignored; options it has none
  if (const int status = ParseCommand(app, args, "version"); status >= 0) return status;
  for (const std::string& word : app.remaining()) {
    if (word.size() > 1 && word[0] == '-') return BadUsage("version", "unknown option " + word, "version");
  }
  std::printf("%s\n", KavenorVersionText());
  return 0;
}
KAVENOR_CLI_COMMAND("version", "version                      print the program version", Version);

static void Usage(FILE* out) {
  std::fprintf(out, "usage: kavenor-cli COMMAND [ARGS]\n       kavenor-cli --version | --help\n\ncommands:\n");
  for (const Command& c : Commands()) std::fprintf(out, "  %s\n", c.usage);
  std::fprintf(out, "\n\"kavenor-cli COMMAND --help\" describes a command's options.\n");
}

}  // namespace kavenor::cli

int main(int argc, char** argv) {
  using namespace kavenor::cli;
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const bool help = !std::strcmp(argv[1], "help");
  if (help && argc > 2) {
    // "help COMMAND" is "COMMAND --help".
    for (const Command& c : Commands()) {
      if (!std::strcmp(c.name, argv[2])) return c.run(Args{"--help"});
    }
  }
  if (!std::strcmp(argv[1], "--version")) return Version(Args(argv + 2, argv + argc));
  if (help || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    Usage(stdout);
    return 0;
  }
  for (const Command& c : Commands()) {
    if (!std::strcmp(c.name, argv[1])) return c.run(Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "kavenor-cli: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}
