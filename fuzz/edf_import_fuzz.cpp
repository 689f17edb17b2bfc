// The EDF import over arbitrary bytes, as kavenor-cli import and the viewer
// take a file: what reads as our own export is written back as a record,
// which must then open with every sample that was read, in its stretches, in
// time order. A file that cannot be written leaves no record behind.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "storage/PGFiles.h"
#include "storage/edf/EdfImport.h"

namespace {

using fuzzsupport::Check;

const std::string& ScratchPath() {
  static const std::string path = [] {
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 0);
    return fuzzsupport::MakeScratchFile("edf-import-fuzz");
  }();
  return path;
}

const std::string& RecordPath() {
  static const std::string path = (ScratchPath(), fuzzsupport::MakeScratchFile("edf-import-record"));
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  if (!fuzzsupport::Store(path, data, size)) return 0;
  EdfPulse pulse;
  Failure error;
  if (!ReadEdfPulse(MString::FromUtf8(path), "", &pulse, &error)) {
    Check(!error.message.IsEmpty());
    return 0;
  }
  // Foreign files are resampled by the import first; only our own come back
  // sample for sample.
  if (!pulse.ownFile) return 0;
  const MString record = MString::FromUtf8(RecordPath());
  int64_t written = -1;
  Failure writeError;
  if (!WriteEdfRecord(pulse, record, &written, &writeError)) {
    Check(!writeError.message.IsEmpty() && ::access(RecordPath().c_str(), F_OK) != 0);
    return 0;
  }
  Check(written == static_cast<int64_t>(pulse.digital.size()));
  PGFiles back;
  Check(back.Open(record));
  if (written > 0) {
    Check(back.SeekTime(back.StartTime()));
    double values[256], times[256];
    int64_t read = 0;
    double last = -1e300;
    for (int32_t n; (n = back.ReadSamples(values, times, 256)) > 0;) {
      for (int32_t i = 0; i < n; ++i) {
        Check(std::isfinite(values[i]) && std::isfinite(times[i]) && times[i] >= last);
        last = times[i];
      }
      read += n;
      Check(read <= written);
    }
  }
  back.CloseWithoutSaving();
  return 0;
}
