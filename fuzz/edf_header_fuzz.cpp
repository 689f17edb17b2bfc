// Reading EDF files over arbitrary bytes: the header check never faults, and
// what it accepts is consistent (the data records fill the file, or it is cut
// short and says so; each signal lies within a data record); the annotation
// lists of every data record parse or fail cleanly; the file, read record by
// record, reads without fault and yields samples that fit its stretches.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "storage/edf/EdfHeader.h"
#include "storage/edf/EdfImport.h"

namespace {

using fuzzsupport::Check;

const std::string& ScratchPath() {
  static const std::string path = fuzzsupport::MakeScratchFile("edf-fuzz");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EdfHeader h;
  Failure error;
  // Strict, as a writer checks its own file, the records fill the file.
  EdfHeader strict;
  if (ParseEdfHeader(data, size, size, &strict, &error)) Check(strict.recordsInFile == strict.records);
  if (!ParseEdfHeader(data, size, size, &h, &error, true)) {
    Check(!error.message.IsEmpty());
    return 0;
  }
  Check(h.headerBytes == static_cast<int64_t>(256 * (h.signals.size() + 1)));
  // Whole data records fill the file, or it is cut short and says so.
  Check(h.recordsInFile >= 1 && h.recordsInFile <= h.records);
  Check(static_cast<uint64_t>(h.headerBytes) + static_cast<uint64_t>(h.recordsInFile) * h.recordBytes <= size);
  Check((h.recordsInFile == h.records) == h.damage.empty());
  if (h.recordsInFile == h.records)
    Check(static_cast<uint64_t>(h.headerBytes) + static_cast<uint64_t>(h.records) * h.recordBytes == size);
  for (const EdfSignalHeader& s : h.signals) {
    Check(s.samplesPerRecord > 0 && s.digitalMin < s.digitalMax);
    Check(s.offsetInRecord + 2 * s.samplesPerRecord <= h.recordBytes);
  }
  for (int64_t k = 0; k < h.recordsInFile; ++k) {
    bool first = true;
    for (const EdfSignalHeader& s : h.signals) {
      if (!s.annotations) continue;
      double onset = 0;
      std::vector<EdfAnnotation> notes;
      ParseEdfTals(data + h.headerBytes + k * h.recordBytes + s.offsetInRecord,
                   static_cast<size_t>(s.samplesPerRecord) * 2, first ? &onset : nullptr, &notes, &error);
      first = false;
    }
  }
  const std::string& path = ScratchPath();
  if (!fuzzsupport::Store(path, data, size)) return 0;
  EdfPulse pulse;
  if (!ReadEdfPulse(MString::FromUtf8(path), "", &pulse, &error)) return 0;
  int64_t total = 0;
  for (const EdfStretch& s : pulse.stretches) {
    Check(s.count >= 0 && s.first == total);
    total += s.count;
  }
  Check(total == static_cast<int64_t>(pulse.digital.size()));
  for (const int16_t d : pulse.digital) {
    const double v = pulse.Normalised(d);
    Check(v == v);
  }
  return 0;
}
