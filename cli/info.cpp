// kavenor-cli info RECORD|- [--json [--pretty]]: what a record holds, read without ever
// writing to it: start, end and length, the properties, the complete chunks of
// each kind met by a forward walk from offset 0, the samples in them and the
// bytes of the file outside them (damage, a torn last chunk, unknown kinds).
// "-" reads the record from standard input (copied to a temporary file first:
// the record reader seeks).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/CliSupport.h"
#include "cli/CommandInputs.h"
#include "core/MString.h"
#include "core/SysUtils.h"
#include "storage/MMuxer.h"
#include "storage/PGFiles.h"
#include "storage/stream/MStream.h"

namespace kavenor::cli {
namespace {

struct RecordInfo {
  double start = -1;
  double end = -1;
  std::vector<std::pair<std::string, std::string>> properties;
  int64_t chunks[5] = {0, 0, 0, 0, 0};  // by kind, 1 to 4
  int64_t samples = 0;
  int64_t skippedBytes = 0;
};

// Seconds to the millisecond: 0.0, 596.0, 1.234 (in JSON as in the plain form).
double Seconds(double s) { return std::round(s * 1000.0) / 1000.0; }

std::string SecondsText(double s) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.3f", s);
  std::string text = buffer;
  while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

// Control characters would break the one-entry-per-line plain form.
std::string PlainText(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Counts the complete chunks of a forward walk. False when the file cannot be
// opened for reading.
bool WalkChunks(const MString& path, RecordInfo& info) {
  const int fd = OpenFileRead(path);
  if (fd < 0) return false;
  MFileStream stream;
  if (!stream.Attach(fd, true)) {
    CloseFile(fd);
    return false;
  }
  MMuxer muxer;
  muxer.SetStream(&stream);
  int64_t inside = 0;
  for (auto c = muxer.SeekTo(0); c; c = muxer.Next()) {
    if (c->kind < 1 || c->kind > 4 || !muxer.IsComplete()) continue;
    ++info.chunks[c->kind];
    inside += muxer.End() - muxer.Position();
    if (c->kind == PGFiles::kSamples) info.samples += c->payloadSize / 2;
  }
  info.skippedBytes = stream.Size() - inside;
  muxer.SetStream(nullptr);
  stream.Detach();
  CloseFile(fd);
  return true;
}

const char kUsage[] = "info RECORD|- [--json [--pretty]]";

int Info(const Args& args) {
  std::string file;
  bool json = false, pretty = false;
  CLI::App app = CommandApp("info", "Start, end, properties and chunks of a record; the record is only read.");
  app.add_option("RECORD", file, "the record (.pwv); - for standard input")->required();
  app.add_flag("--json", json, "print one JSON object");
  AddPrettyFlag(app, pretty);
  // Only results and warnings come out of it; taken so that a script may
  // give --quiet to every command alike.
  bool quiet = false;
  AddQuietFlag(app, quiet);
  if (const int status = ParseCommand(app, args, kUsage); status >= 0) return status;
  if (file.empty()) return BadUsage("info", "RECORD is empty", kUsage);
  InputFile input;
  if (!input.Resolve(file, "info")) return 1;
  file = input.Shown();
  const MString path = MString::FromUtf8(input.Path());
  RecordInfo info;
  if (PathExists(path) && !IsRegularFile(path)) {
    std::fprintf(stderr, "kavenor-cli info: %s is not a regular file\n", file.c_str());
    return 1;
  }
  // Opened first: a file in which the record reader finds neither a time mark
  // nor properties is no record, and is not walked whole (gigabytes of
  // garbage would take seconds).
  {
    PGFiles probe;
    if (PathExists(path) && probe.Open(path) && probe.FirstMarkTime() < 0 && probe.Properties().Count() == 0) {
      probe.CloseWithoutSaving();
      std::fprintf(stderr, "kavenor-cli info: %s is not a record\n", file.c_str());
      return 1;
    }
    probe.CloseWithoutSaving();
  }
  if (!PathExists(path) || !WalkChunks(path, info)) {
    std::fprintf(stderr, "kavenor-cli info: cannot open %s\n", file.c_str());
    return 1;
  }
  if (info.chunks[1] + info.chunks[2] + info.chunks[3] + info.chunks[4] == 0) {
    std::fprintf(stderr, "kavenor-cli info: %s is not a record\n", file.c_str());
    return 1;
  }

  PGFiles record;
  if (!record.Open(path)) {
    std::fprintf(stderr, "kavenor-cli info: cannot open %s\n", file.c_str());
    return 1;
  }
  info.start = record.StartTime();
  info.end = record.EndTime();
  const MAssocStrings& props = record.Properties();
  for (int32_t i = 0; i < props.Count(); ++i) {
    const MAssocStrings::StrStr* e = props.Entry(i);
    const std::string key = e->key.Utf8();
    bool seen = false;
    for (const auto& p : info.properties) seen = seen || p.first == key;
    // The first entry of a key is the one the program reads.
    if (!seen) info.properties.emplace_back(key, e->value.Utf8());
  }
  // Nothing is written back, whatever Open found.
  record.CloseWithoutSaving();

  const double length = info.start >= 0 && info.end >= 0 ? info.end - info.start : 0.0;
  std::string out;
  if (json) {
    Json properties = Json::object();
    for (const auto& [key, value] : info.properties) properties[key] = value;
    Json chunks = Json::object();
    for (int k = 1; k <= 4; ++k) chunks[std::to_string(k)] = info.chunks[k];
    const Json object = {{"start", Seconds(info.start)},     {"end", Seconds(info.end)},
                         {"length", Seconds(length)},        {"properties", properties},
                         {"chunks", chunks},                 {"samples", info.samples},
                         {"skipped_bytes", info.skippedBytes}};
    out = JsonOutput(object, pretty);
  } else {
    out = "start: " + SecondsText(info.start) + " s\n";
    out += "end: " + SecondsText(info.end) + " s\n";
    out += "length: " + SecondsText(length) + " s\n";
    out += "properties: " + std::to_string(info.properties.size()) + "\n";
    for (const auto& p : info.properties) out += "  " + PlainText(p.first) + ": " + PlainText(p.second) + "\n";
    out += "chunks: time marks " + std::to_string(info.chunks[1]) + ", samples " + std::to_string(info.chunks[2]) +
           ", status " + std::to_string(info.chunks[3]) + ", properties " + std::to_string(info.chunks[4]) + "\n";
    out += "samples: " + std::to_string(info.samples) + "\n";
    out += "skipped bytes: " + std::to_string(info.skippedBytes) + "\n";
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("info", "info RECORD|- [--json]       start, end, properties and chunks of a record", Info);

}  // namespace kavenor::cli
