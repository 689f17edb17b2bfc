#include "cli/CommandInputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "analysis/BeatSummary.h"
#include "cli/CliSupport.h"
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
  temporary_ = MakePrivateTemporary("stdin");
  const int fd = temporary_.empty() ? -1 : ::open(temporary_.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = fd >= 0 && CopyDescriptor(STDIN_FILENO, fd);
  if (fd >= 0 && ::close(fd) != 0) ok = false;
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
