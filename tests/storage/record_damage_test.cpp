// A damaged byte anywhere in a record costs the chunk it lies in, never the rest
// of the record: every single-bit flip of a 13 s record is read back with all
// but at most one second of its samples, each at its right time with its right
// value, and its properties when the flip lies outside them. The one exception
// is a flip in the time, period or scale of a time mark: nothing in the format
// can tell such a mark from a sound one, so the samples up to the next mark
// come at a shifted time or scale; they are still all delivered.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/PGFiles.h"
#include "core/SysUtils.h"
#include "storage/stream/MStream.h"
#include "support/RecordFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using recfixture::MakeRecord;
using recfixture::ReadBack;
using recfixture::RecordPlan;
using recfixture::TempDir;

MString M(const std::string& s) { return MString::FromUtf8(s); }

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sample k of the record: every sample its own stored value, so that a sample
// read back shows which one it is.
double Signal(int64_t k) { return (static_cast<double>(k) - 650.0) * 0.0007; }

struct Readout {
  int64_t correct = 0;    // samples read at their own time with their own value
  int64_t delivered = 0;  // samples read at all
  bool properties = false;
};

// Opens the record as the viewer does, from its start, and reads it to the end.
Readout ReadRecord(const std::string& path, int64_t total) {
  Readout r;
  PGFiles f;
  if (!f.Open(M(path))) return r;
  r.properties = f.Properties().Get(MString("PatName")) == MString("Иванов");
  f.SeekTime(f.StartTime() < 0 ? 0.0 : f.StartTime());
  std::set<int64_t> seen;
  double values[97];
  double times[97];
  for (int32_t n; (n = f.ReadSamples(values, times, 97)) > 0;) {
    r.delivered += n;
    for (int32_t i = 0; i < n; ++i) {
      const double at = times[i] / 0.01;
      const auto k = static_cast<int64_t>(std::llround(at));
      if (std::fabs(at - static_cast<double>(k)) < 1e-6 && k >= 0 && k < total && values[i] == ReadBack(Signal(k)))
        seen.insert(k);
    }
    if (r.delivered > 4 * total) break;  // a reader going round in circles
  }
  f.CloseWithoutSaving();
  r.correct = static_cast<int64_t>(seen.size());
  return r;
}

// Start and end of each chunk of an intact record, by a plain walk.
struct Span {
  int64_t start;
  int64_t end;
  int kind;
};

std::vector<Span> Spans(const std::string& path) {
  std::vector<Span> spans;
  MFileStream stream;
  const int fd = OpenFileRead(M(path));
  if (fd < 0 || !stream.Attach(fd, true)) return spans;
  MMuxer m;
  m.SetStream(&stream);
  for (auto c = m.SeekTo(0); c; c = m.Next()) spans.push_back({m.Position(), m.End(), c->kind});
  m.SetStream(nullptr);
  stream.Detach();
  CloseFile(fd);
  return spans;
}

}  // namespace

TEST(RecordDamageTest, EveryBitFlipKeepsAllButOneSecond) {
  TempDir dir;
  const std::string path = dir.File("flip.pwv");
  RecordPlan plan;
  plan.seconds = 13.0;
  plan.signal = Signal;
  ASSERT_TRUE(MakeRecord(path, plan, {{"PatName", "Иванов"}}));
  const Bytes intact = FileBytes(path);
  const int64_t total = 1300;
  const std::vector<Span> spans = Spans(path);
  ASSERT_FALSE(spans.empty());
  ASSERT_EQ(spans.back().kind, PGFiles::kProperties);
  ASSERT_EQ(spans.back().end, static_cast<int64_t>(intact.size()));
  {
    const Readout clean = ReadRecord(path, total);
    ASSERT_EQ(clean.correct, total);
    ASSERT_EQ(clean.delivered, total);
    ASSERT_TRUE(clean.properties);
  }

  // The record time, period and scale of each time mark (its payload after
  // the wall time; the header is 6 bytes long).
  std::vector<bool> markFields(intact.size(), false);
  for (const Span& s : spans)
    if (s.kind == PGFiles::kTimeMark)
      for (int64_t k = s.end - 8; k < s.end; ++k) markFields[static_cast<size_t>(k)] = true;

  int64_t worst = total;
  size_t worstByte = 0;
  int flips = 0;
  int propertiesLost = 0;
  for (size_t i = 0; i < intact.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bytes = intact;
      bytes[i] ^= static_cast<uint8_t>(1u << bit);
      WriteBytes(path, bytes);
      const Readout r = ReadRecord(path, total);
      ++flips;
      // One chunk of samples is 20 of them; a second is 100.
      if (markFields[i]) {
        EXPECT_GE(r.delivered, total - 100) << "byte " << i << " bit " << bit;
      } else {
        EXPECT_GE(r.correct, total - 100) << "byte " << i << " bit " << bit;
        if (r.correct < worst) {
          worst = r.correct;
          worstByte = i;
        }
      }
      EXPECT_LE(r.delivered, total + 100) << "byte " << i << " bit " << bit;
      if (static_cast<int64_t>(i) < spans.back().start && !r.properties) ++propertiesLost;
    }
  }
  EXPECT_EQ(propertiesLost, 0);
  RecordProperty("flips", flips);
  RecordProperty("fewest_samples_kept", static_cast<int>(worst));
  std::printf("%d flips of %zu bytes: at worst %lld of %lld samples kept (byte %zu)\n", flips, intact.size(),
              static_cast<long long>(worst), static_cast<long long>(total), worstByte);
}
