// A damaged byte anywhere in a record costs the chunk it lies in, never the rest
// of the record: every single-bit flip of a 13 s record is read back with all
// but at most one second of its samples, each at its right time with its right
// value, and its properties when the flip lies outside them. The one exception
// is a flip in the time, period or scale of a time mark: nothing in the format
// can tell such a mark from a sound one, so the samples up to the next mark
// come at a shifted time or scale; they are still all delivered.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/PGFiles.h"
#include "storage/PGFilesSurveyJob.h"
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

namespace {

// A record cut off by a crash as the recording workflow leaves it: its start
// time saved at once, a patient card saved a third of the way in, then the
// last chunk torn by the end of the file.
std::string CrashedWithCard(const TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  recfixture::WallClock wall;
  PGFiles file(wall.Fn());
  if (!file.Create(M(path))) return std::string();
  file.Properties().Get(MString("RecordStartT")) = MString("1700000000");
  file.SaveProperties();
  RecordPlan plan;
  plan.seconds = 60.0;
  plan.signal = Signal;
  recfixture::WriteRecord(file, wall, plan, 20.0);
  file.Properties().Get(MString("PatName")) = MString("Иванов");
  file.SaveProperties();
  recfixture::WriteRecord(file, wall, plan, 40.0);
  file.CloseWithoutSaving();
  Bytes bytes = FileBytes(path);
  bytes.resize(bytes.size() - 7);
  WriteBytes(path, bytes);
  return path;
}

// Everything a reader gets from a record: its properties, times and every
// sample from the start and after seeks, by the index and by walking.
struct Everything {
  std::vector<MAssocStrings::StrStr> properties;
  double start = 0, end = 0, samplesEnd = 0, firstMark = 0;
  std::vector<double> values, times;
  bool operator==(const Everything& o) const {
    if (properties.size() != o.properties.size()) return false;
    for (size_t i = 0; i < properties.size(); ++i)
      if (!(properties[i].key == o.properties[i].key) || !(properties[i].value == o.properties[i].value)) return false;
    return start == o.start && end == o.end && samplesEnd == o.samplesEnd && firstMark == o.firstMark &&
           values == o.values && times == o.times;
  }
};

void ReadOn(PGFiles& f, Everything& e, int32_t most) {
  double values[64];
  double times[64];
  for (int32_t n, total = 0; total < most && (n = f.ReadSamples(values, times, 64)) > 0; total += n) {
    e.values.insert(e.values.end(), values, values + n);
    e.times.insert(e.times.end(), times, times + n);
  }
}

Everything ReadEverything(PGFiles& f, bool index) {
  Everything e;
  f.SetMarkIndex(index);
  e.start = f.StartTime();
  e.end = f.EndTime();
  e.firstMark = f.FirstMarkTime();
  e.samplesEnd = f.SamplesEndTime();
  f.SeekTime(std::max(0.0, f.StartTime()));
  ReadOn(f, e, 1 << 30);
  for (double t : {55.0, 3.0, 33.3, 0.0, 47.9, 21.0, 59.5, 12.0}) {
    f.SeekTime(t);
    ReadOn(f, e, 150);
  }
  const MAssocStrings& p = f.Properties();
  for (int32_t i = 0; i < p.Count(); ++i) e.properties.push_back(*p.Entry(i));
  return e;
}

enum class Damage { kNone, kMiddle };

}  // namespace

// Opening reads only near the ends of a record: a crashed one has its
// properties far from its end, and they are found later (asked for, or by
// another object on another thread); what a reader gets stays what it got
// when the whole record was walked at once, and the file is never written.
TEST(RecordDamageTest, PropertiesFarFromTheEndAreFoundLaterAndNothingChanges) {
  TempDir dir;
  const std::string crashed = CrashedWithCard(dir, "crashed.pwv");
  ASSERT_FALSE(crashed.empty());
  RecordPlan plan;
  plan.signal = Signal;
  const std::string closed = dir.File("closed.pwv");
  ASSERT_TRUE(MakeRecord(closed, plan, {{"PatName", "Иванов"}}));
  const struct {
    const char* name;
    const std::string& source;
    Damage damage;
    bool pending;  // the properties lie beyond the reach of opening
  } cases[] = {
      {"crashed", crashed, Damage::kNone, true},
      {"crashed, damaged in the middle", crashed, Damage::kMiddle, true},
      {"closed", closed, Damage::kNone, false},
      {"closed, damaged in the middle", closed, Damage::kMiddle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("case.pwv");
    Bytes bytes = FileBytes(c.source);
    if (c.damage == Damage::kMiddle)
      for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 300; ++i) bytes[i] = 0xA5;
    WriteBytes(path, bytes);

    // The whole record walked at once, as before the reach.
    PGFiles whole;
    whole.SetPropertyReach(int64_t{1} << 40);
    ASSERT_TRUE(whole.Open(M(path)));
    EXPECT_FALSE(whole.PropertiesPending());
    const Everything expected = ReadEverything(whole, false);
    EXPECT_EQ(ReadEverything(whole, true), expected);
    whole.Close();
    EXPECT_FALSE(expected.properties.empty());

    // Asked for: the first Properties() finishes the search.
    PGFiles near;
    near.SetPropertyReach(256);
    ASSERT_TRUE(near.Open(M(path)));
    EXPECT_EQ(near.PropertiesPending(), c.pending);
    EXPECT_EQ(ReadEverything(near, true), expected);
    EXPECT_FALSE(near.PropertiesPending());
    near.Close();

    // Found by another object, then taken over; a file that changed in
    // between is refused, and the search stays to be done.
    PGFiles reader;
    reader.SetPropertyReach(256);
    ASSERT_TRUE(reader.Open(M(path)));
    PGFiles worker;
    worker.SetPropertyReach(256);
    ASSERT_TRUE(worker.Open(M(path)));
    PGFiles::FoundProperties found;
    int asked = 0;
    EXPECT_FALSE(worker.FindProperties(&found, [&](double) { return ++asked < 2; }) && c.pending);
    ASSERT_TRUE(worker.FindProperties(&found, [](double done) { return done >= 0 && done <= 1; }));
    PGFiles::MarkIndex index;
    ASSERT_TRUE(worker.BuildMarkIndex(&index));
    // A chain cut off by the end of the file or broken by damage keeps its
    // index: jumps need no walk.
    EXPECT_TRUE(index.usable);
    PGFiles::FoundProperties stale = found;
    stale.fileSize += 1;
    EXPECT_FALSE(reader.AdoptProperties(stale));
    EXPECT_EQ(reader.PropertiesPending(), c.pending);
    EXPECT_EQ(reader.AdoptProperties(found), c.pending);
    EXPECT_FALSE(reader.PropertiesPending());
    EXPECT_TRUE(reader.AdoptMarkIndex(index));
    EXPECT_EQ(ReadEverything(reader, true), expected);
    reader.Close();
    worker.Close();

    EXPECT_EQ(FileBytes(path), bytes);
  }
}

// The end of the samples, read on from the last mark, is never before where
// reading on from a seek to the last mark's time ends (how it was found when
// that seek walked the record), whatever bit is damaged; it is later only
// where the seek lost samples to a damaged mark.
TEST(RecordDamageTest, TheEndOfTheSamplesIsFoundFromTheLastMarkWhateverTheDamage) {
  TempDir dir;
  const std::string path = dir.File("flip.pwv");
  RecordPlan plan;
  plan.seconds = 9.0;
  plan.signal = Signal;
  ASSERT_TRUE(MakeRecord(path, plan, {{"PatName", "Иванов"}}));
  const Bytes intact = FileBytes(path);
  int later = 0;
  for (size_t i = 0; i < intact.size(); ++i) {
    for (int bit = 0; bit < 8; bit += 3) {
      Bytes bytes = intact;
      bytes[i] ^= static_cast<uint8_t>(1u << bit);
      WriteBytes(path, bytes);
      PGFiles f;
      ASSERT_TRUE(f.Open(M(path)));
      const double fromMark = f.SamplesEndTime();
      double bySeek = -1;
      if (f.EndTime() >= 0 && f.SeekTime(f.EndTime())) {
        bySeek = f.EndTime();
        double values[256];
        double times[256];
        for (int32_t n; (n = f.ReadSamples(values, times, 256)) > 0;)
          bySeek = std::max(bySeek, times[n - 1] + f.LastTimeMark().period / 1000.0);
        bySeek = std::round(bySeek * 1000.0) / 1000.0;
      }
      f.CloseWithoutSaving();
      EXPECT_GE(fromMark, bySeek) << "byte " << i << " bit " << bit;
      if (fromMark > bySeek) ++later;
    }
  }
  std::printf("the end found later than by a seek after %d flips\n", later);
}

// Seeking by the index of marks and by walking the chunks reads the same
// samples at the same times after any single damaged bit or byte run.
TEST(RecordDamageTest, TheIndexSeeksAsTheWalkDoesWhateverTheDamage) {
  TempDir dir;
  const std::string path = dir.File("seek.pwv");
  RecordPlan plan;
  plan.seconds = 13.0;
  plan.signal = Signal;
  ASSERT_TRUE(MakeRecord(path, plan, {{"PatName", "Иванов"}}));
  const Bytes intact = FileBytes(path);
  std::vector<Bytes> damaged;
  for (size_t i = 0; i < intact.size(); ++i)
    for (int bit = 0; bit < 8; bit += 3) {
      damaged.push_back(intact);
      damaged.back()[i] ^= static_cast<uint8_t>(1u << bit);
    }
  for (size_t i = 0; i + 40 < intact.size(); i += 37) {
    damaged.push_back(intact);
    for (size_t k = i; k < i + 40; ++k) damaged.back()[k] = 0xA5;
    damaged.push_back(Bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(i)));
  }
  int differing = 0;
  int usable = 0;
  for (const Bytes& bytes : damaged) {
    WriteBytes(path, bytes);
    PGFiles walked;
    PGFiles indexed;
    ASSERT_TRUE(walked.Open(M(path)));
    ASSERT_TRUE(indexed.Open(M(path)));
    if (!(ReadEverything(walked, false) == ReadEverything(indexed, true))) ++differing;
    PGFiles::MarkIndex index;
    ASSERT_TRUE(indexed.BuildMarkIndex(&index));
    if (index.usable) ++usable;
  }
  EXPECT_EQ(differing, 0) << "of " << damaged.size();
  std::printf("%d of %zu damaged records seek by the index\n", usable, damaged.size());
}

// The worker's job hands over what the walk found to the record the program
// has open; a cancelled one hands over nothing, and the search stays to do.
TEST(RecordDamageTest, TheSurveyJobHandsOverThePropertiesAndTheIndex) {
  TempDir dir;
  const std::string path = CrashedWithCard(dir, "crashed.pwv");
  ASSERT_FALSE(path.empty());
  const Bytes bytes = FileBytes(path);
  PGFiles whole;
  ASSERT_TRUE(whole.Open(M(path)));
  const Everything expected = ReadEverything(whole, true);
  whole.CloseWithoutSaving();

  PGFiles record;
  record.SetPropertyReach(256);
  ASSERT_TRUE(record.Open(M(path)));
  ASSERT_TRUE(record.PropertiesPending());
  PGFilesSurveyJob job;
  ASSERT_TRUE(job.Start(M(path), true));
  job.Cancel();
  EXPECT_FALSE(job.Started());
  EXPECT_FALSE(job.AdoptInto(record));
  EXPECT_TRUE(record.PropertiesPending());

  ASSERT_TRUE(job.Start(M(path), true));
  EXPECT_TRUE(job.AdoptInto(record));
  EXPECT_TRUE(job.Done());
  EXPECT_EQ(job.Progress(), 1.0);
  EXPECT_FALSE(record.PropertiesPending());
  EXPECT_EQ(ReadEverything(record, true), expected);
  record.Close();
  EXPECT_EQ(FileBytes(path), bytes);
  EXPECT_FALSE(job.Start(MString(), true));
}
