#include "cli/CommandInputs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "analysis/BeatSummary.h"
#include "core/SysUtils.h"
#include "diagnosis/DiagnoseManager.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {

bool OpenRecord(PGFiles& record, const std::string& file, const char* command) {
  const MString path = MString::FromUtf8(file);
  if (!PathExists(path) || !record.Open(path)) {
    std::fprintf(stderr, "kavenor-cli %s: cannot open %s\n", command, file.c_str());
    return false;
  }
  // The reader opens any file; one without a readable time mark, or with no
  // recorded time after it, holds nothing to analyse or export, and figures of
  // nothing would pass for a result. A record of a few seconds has a single
  // mark: its samples are its time. Reopened after looking, so that the
  // caller reads from where Open leaves a record.
  bool timed = record.FirstMarkTime() >= 0 && record.EndTime() > record.StartTime();
  if (!timed && record.FirstMarkTime() >= 0 && record.SeekFirstMark()) {
    double value = 0.0, time = 0.0;
    timed = record.ReadSamples(&value, &time, 1) == 1;
    record.CloseWithoutSaving();
    if (!record.Open(path)) {
      std::fprintf(stderr, "kavenor-cli %s: cannot open %s\n", command, file.c_str());
      return false;
    }
  }
  if (!timed) {
    record.CloseWithoutSaving();
    std::fprintf(stderr, "kavenor-cli %s: %s is not a record (no recorded time in it)\n", command, file.c_str());
    return false;
  }
  return true;
}

bool MergeDatabases(DiagnoseManager& manager, const std::vector<std::string>& files, const char* command) {
  if (files.empty()) {
    manager.MergeFile(DefaultSharedDatabasePath());
    manager.MergeFile(DefaultUserDatabasePath());
  }
  for (const std::string& file : files) {
    if (!manager.MergeFile(MString::FromUtf8(file))) {
      std::fprintf(stderr, "kavenor-cli %s: cannot read the database %s\n", command, file.c_str());
      return false;
    }
  }
  return true;
}

InputFile::~InputFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool InputFile::Resolve(const std::string& file, const char* command) {
  if (file != "-") {
    path_ = shown_ = file;
    return true;
  }
  shown_ = "standard input";
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kavenor-stdin-XXXXXX";
  const int fd = ::mkstemp(name.data());
  bool ok = fd >= 0;
  if (ok) {
    temporary_ = name;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      for (ssize_t done = 0; ok && done < got;) {
        const ssize_t put = ::write(fd, buffer + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) ok = false;
        else done += put;
      }
      if (!ok) break;
    }
    if (::close(fd) != 0) ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "kavenor-cli %s: cannot read standard input\n", command);
    return false;
  }
  path_ = temporary_;
  return true;
}

const char kBeatOptionsUsage[] = "[--beats rate|pulse] [--correction none|auto]";

BeatSource BeatChoice::Source() const {
  BeatSource source = BeatSource::Pulse;
  beatsummary::ParseSource(beats, &source);
  return source;
}

CorrectionMode BeatChoice::Correction() const {
  CorrectionMode mode = CorrectionMode::Auto;
  beatsummary::ParseCorrection(correction, &mode);
  return mode;
}

void AddBeatOptions(CLI::App& app, BeatChoice& choice) {
  app.add_option("--beats", choice.beats,
                 "where the intervals come from: pulse (the time between the individual beats found on the pulse "
                 "wave, the default) or rate (60 / the stored heart rate at each beat)")
      ->check(CLI::IsMember({"rate", "pulse"}));
  app.add_option("--correction", choice.correction,
                 "correction of ectopic, missed and extra beats of the pulse-wave beats: auto (the default) or "
                 "none; the stored rate is never corrected")
      ->check(CLI::IsMember({"none", "auto"}));
}

}  // namespace kavenor::cli
