// kavenor-cli update-check: the update check of the closing sequence, from the
// command line. It prints what the program would ask about and never asks or
// opens anything.
#include <cstdio>
#include <string>

#include "cli/Command.h"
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

int UpdateCheck(const Args& args) {
  MString url = UpdateListAddress();
  int build = kUpdateBuildNumber;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--url" && i + 1 < args.size()) {
      url = MString::FromUtf8(args[++i]);
    } else if (args[i] == "--build" && i + 1 < args.size() && ParseBuild(args[i + 1], &build)) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: kavenor-cli update-check [--url URL] [--build N]\n");
      return 2;
    }
  }
  if (url.IsEmpty()) {
    std::fprintf(stderr, "update-check: no update address (the check is off)\n");
    return 1;
  }
  HttpUpdate update(build);
  update.updateUrl = url;
  if (!update.CheckForUpdate()) {
    std::fprintf(stderr, "update-check: no entry for %s\n", update.appKey.Utf8().c_str());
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
