// The record reader over arbitrary bytes: Open, SeekTime, ReadSamples,
// ReadHeartRates and SamplesEndTime never fault, seeking through the index of
// time marks and walking the chunks give the same results, and a record closed
// with unchanged properties keeps its bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/MString.h"
#include "fuzz/FuzzSupport.h"
#include "storage/MMuxer.h"
#include "storage/PGFiles.h"
#include "storage/stream/MStream.h"

namespace {

using fuzzsupport::Check;

// In memory when the system offers a folder for it: every input is written to
// the file and every save of changed properties syncs it.
const std::string& ScratchPath() {
  static const std::string path = [] {
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 0);
    return fuzzsupport::MakeScratchFile("record-fuzz");
  }();
  return path;
}

std::vector<uint8_t> Load(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

void Same(PGFiles& a, PGFiles& b) {
  const PGFiles::Cursor x = a.GetCursor();
  const PGFiles::Cursor y = b.GetCursor();
  Check(x.valid == y.valid && x.chunk == y.chunk && x.sampleOffset == y.sampleOffset);
  Check(x.currentTime == y.currentTime || (std::isnan(x.currentTime) && std::isnan(y.currentTime)));
  Check(x.mark == y.mark && x.status == y.status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  if (path.empty() || !fuzzsupport::Store(path, data, size)) return 0;
  const MString name = MString::FromUtf8(path);

  PGFiles indexed;
  PGFiles walked;
  walked.SetMarkIndex(false);
  if (!indexed.Open(name)) return 0;
  Check(walked.Open(name));
  Check(indexed.StartTime() == walked.StartTime() && indexed.EndTime() == walked.EndTime());

  // Operations chosen by the last bytes of the input.
  double a[256];
  double b[256];
  double ta[256];
  double tb[256];
  const size_t ops = size < 24 ? size : 24;
  for (size_t i = 0; i < ops; ++i) {
    const uint8_t op = data[size - 1 - i];
    switch (op % 3) {
      case 0: {
        const double t = (op / 3) * 0.37 - 5.0;
        Check(indexed.SeekTime(t));
        Check(walked.SeekTime(t));
        break;
      }
      case 1: {
        const int32_t count = op;
        const int32_t n = indexed.ReadSamples(a, ta, count);
        Check(n >= 0 && n <= count);
        Check(walked.ReadSamples(b, tb, count) == n);
        for (int32_t k = 0; k < n; ++k) Check(std::memcmp(&a[k], &b[k], sizeof(double)) == 0 && ta[k] == tb[k]);
        break;
      }
      default: {
        const int32_t count = op % 40;
        const int32_t n = indexed.ReadHeartRates(a, ta, count);
        Check(n >= 0 && n <= count);
        Check(walked.ReadHeartRates(b, tb, count) == n);
        break;
      }
    }
    Same(indexed, walked);
  }

  // The end of the samples: the same by both seeks, never before the last
  // mark, and reading then stands at the end.
  const double end = indexed.SamplesEndTime();
  Check(end == walked.SamplesEndTime() || (std::isnan(end) && std::isnan(walked.SamplesEndTime())));
  if (indexed.EndTime() < 0) {
    Check(end == -1);
  } else {
    Check(!(end < indexed.EndTime() - 0.0005));
    Check(indexed.ReadSamples(a, ta, 1) == 0);
  }

  // Unchanged properties: closing writes nothing.
  walked.CloseWithoutSaving();
  indexed.Close();
  Check(Load(path) == std::vector<uint8_t>(data, data + size));

  // Changed properties: whatever is written must open again as a record. Every
  // other input only (by its length, which mutations change all the time): a
  // save reopens the file for writing, and that alone costs as much as all the
  // reading above.
  // Whatever is written only adds to the file: every byte it held stays, and
  // changes that could not be saved leave it as it was.
  PGFiles edit;
  if (size % 2 == 0 && edit.Open(name)) {
    edit.Properties().Get(MString("PatName")) = MString("fuzz");
    const bool saved = edit.Close();
    std::vector<uint8_t> after = Load(path);
    if (!saved) {
      Check(edit.PropertiesLost() && after == std::vector<uint8_t>(data, data + size));
    } else if (after.size() != size || !std::equal(data, data + size, after.begin())) {
      // The new property chunk ends the file; before it, the bytes as they
      // were, and at most a chunk cut off by the old end written over.
      MStream stream;
      Check(stream.Write(after.data(), static_cast<uint32_t>(after.size())));
      MMuxer m;
      m.SetStream(&stream);
      Check(m.Last().has_value() && m.End() == static_cast<int64_t>(after.size()));
      const auto from = static_cast<size_t>(m.Position());
      Check(from <= size && std::equal(data, data + from, after.begin()));
      Check(from == size || data[from] == ChunkHeader::kMarker);
    }
    PGFiles again;
    Check(again.Open(name));
    if (saved) Check(again.Properties().Get(MString("PatName")) == MString("fuzz"));
    again.CloseWithoutSaving();
  }
  return 0;
}
