#include "cli/CliSupport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "storage/stream/FileIo.h"

namespace kavenor::cli {

CLI::App CommandApp(const std::string& name, const std::string& description) {
  return CLI::App(description, "kavenor-cli " + name);
}

int ParseCommand(CLI::App& app, const Args& args, const std::string& usage) {
  // CLI11 takes the words last first.
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    const std::string name = app.get_name().substr(app.get_name().find(' ') + 1);
    return BadUsage(name, e.what(), usage);
  }
  return -1;
}

int ParseCommandCli11(CLI::App& app, const Args& args, const char* usage) {
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app.parse(words);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    if (usage != nullptr) std::fprintf(stderr, "usage: kavenor-cli %s\n", usage);
    return 2;
  }
  return -1;
}

int BadUsage(const std::string& name, const std::string& problem, const std::string& usage) {
  if (!problem.empty()) std::fprintf(stderr, "kavenor-cli %s: %s\n", name.c_str(), problem.c_str());
  std::fprintf(stderr, "usage: kavenor-cli %s\n", usage.c_str());
  return 2;
}

void AddQuietFlag(CLI::App& app, bool& quiet) {
  app.add_flag("-q,--quiet", quiet, "no progress and no notes: only the results, warnings and errors");
}

bool ShowProgress(bool quiet) { return !quiet && ::isatty(STDERR_FILENO) == 1; }

void AddPrettyFlag(CLI::App& app, bool& pretty) {
  app.add_flag("--pretty", pretty, "indent the JSON over several lines (one line without it)");
}

namespace {

void Append(const Json& value, std::string* out) {
  switch (value.type()) {
    case Json::value_t::object: {
      *out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) *out += ", ";
        first = false;
        *out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        *out += ": ";
        Append(member, out);
      }
      *out += '}';
      break;
    }
    case Json::value_t::array: {
      *out += '[';
      for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) *out += ", ";
        Append(value[i], out);
      }
      *out += ']';
      break;
    }
    default:
      *out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string JsonLine(const Json& value) {
  std::string out;
  Append(value, &out);
  return out;
}

std::string JsonOutput(const Json& value, bool pretty) {
  return (pretty ? value.dump(2, ' ', false, Json::error_handler_t::replace) : JsonLine(value)) + "\n";
}

std::string JsonOutput(const std::string& line, bool pretty) {
  if (!pretty) return line.empty() || line.back() != '\n' ? line + "\n" : line;
  return JsonOutput(Json::parse(line), true);
}

std::string MakePrivateTemporary(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kavenor-" + stem + "-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return name;
}

bool CopyDescriptor(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof(buffer));
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, buffer, static_cast<size_t>(got))) return false;
  }
}

}  // namespace kavenor::cli
