// kavenor-cli info RECORD [--json]: what a record holds, read without ever
// writing to it: start, end and length, the properties, the complete chunks of
// each kind met by a forward walk from offset 0, the samples in them and the
// bytes of the file outside them (damage, a torn last chunk, unknown kinds).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/IndexOutput.h"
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

// Seconds with at least one decimal: 0.0, 596.0, 1.234.
std::string Seconds(double s) {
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

int Info(const Args& args) {
  std::string file;
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: kavenor-cli info RECORD [--json]\n");
    return 2;
  }
  const MString path = MString::FromUtf8(file);
  RecordInfo info;
  if (PathExists(path) && !IsRegularFile(path)) {
    std::fprintf(stderr, "kavenor-cli info: %s is not a regular file\n", file.c_str());
    return 1;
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
    out = "{\"start\": " + Seconds(info.start) + ", \"end\": " + Seconds(info.end) + ", \"length\": " +
          Seconds(length) + ", \"properties\": {";
    for (size_t i = 0; i < info.properties.size(); ++i) {
      if (i > 0) out += ", ";
      out += JsonText(info.properties[i].first) + ": " + JsonText(info.properties[i].second);
    }
    out += "}, \"chunks\": {";
    for (int k = 1; k <= 4; ++k) {
      if (k > 1) out += ", ";
      out += "\"" + std::to_string(k) + "\": " + std::to_string(info.chunks[k]);
    }
    out += "}, \"samples\": " + std::to_string(info.samples) +
           ", \"skipped_bytes\": " + std::to_string(info.skippedBytes) + "}\n";
  } else {
    out = "start: " + Seconds(info.start) + " s\n";
    out += "end: " + Seconds(info.end) + " s\n";
    out += "length: " + Seconds(length) + " s\n";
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

KAVENOR_CLI_COMMAND("info", "info RECORD [--json]         start, end, properties and chunks of a record", Info);

}  // namespace kavenor::cli
