// kavenor-cli update-check: the update check of the closing sequence, from the
// command line. It prints what the program would ask about and never asks or
// opens anything.
#include <cstdio>
#include <string>

#include "cli/CliSupport.h"
#include "net/HttpUpdate.h"

namespace kavenor::cli {
namespace {

// The list is outside input: keep terminal control sequences out of the output.
std::string Printable(const MString& text) {
  std::string out = text.Utf8();
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

bool ParseBuild(const std::string& text, int* build) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *build = std::stoi(text);
  return true;
}

const char kUsage[] = "update-check [--url URL] [--build N]";

int UpdateCheck(const Args& args) {
  std::string urlText;
  std::string buildText;
  CLI::App app = CommandApp("update-check",
                            "Asks the update list whether a newer build is offered; asks nothing, opens nothing.");
  app.add_option("--url", urlText, "the list's address (default: $KAVENOR_UPDATE_URL or the maker's)");
  app.add_option("--build", buildText, "the build to compare with (default: this program's)");
  if (const int status = ParseCommand(app, args, kUsage); status >= 0) return status;
  MString url = app.count("--url") ? MString::FromUtf8(urlText) : UpdateListAddress();
  int build = kUpdateBuildNumber;
  if (app.count("--build") && !ParseBuild(buildText, &build)) return BadUsage("update-check", "--build wants a whole number", kUsage);
  if (url.IsEmpty()) {
    std::fprintf(stderr, "update-check: no update address (the check is off)\n");
    return 1;
  }
  HttpUpdate update(build);
  update.updateUrl = url;
  if (!update.CheckForUpdate()) {
    switch (update.Failure()) {
      case UpdateFailure::kUnreachable:
        std::fprintf(stderr, "update-check: cannot connect to %s\n", Printable(url).c_str());
        break;
      case UpdateFailure::kNoAnswer:
        std::fprintf(stderr, "update-check: no complete answer from %s (timed out or cut off)\n",
                     Printable(url).c_str());
        break;
      default:
        std::fprintf(stderr, "update-check: no entry for %s\n", update.appKey.Utf8().c_str());
    }
    return 1;
  }
  const UpdateOffer& offer = update.Offer();
  std::printf("version: %d\n", offer.version);
  std::printf("link: %s\n", Printable(offer.link).c_str());
  std::printf("newer: %s\n", offer.newer ? "yes" : "no");
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("update-check", "update-check [--url URL] [--build N]  ask the update list for a newer build", UpdateCheck);

}  // namespace kavenor::cli
