#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/EventLog.h"
#include "storage/MMuxer.h"
#include "storage/PGFiles.h"
#include "storage/stream/MStream.h"
#include "support/RecordFixture.h"

using recfixture::MakeRecord;
using recfixture::ReadBack;
using recfixture::RecordPlan;
using recfixture::TempDir;
using recfixture::WriteFile;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads through a stream of its own, so it sees what the system holds and not what a PGFiles still
// buffers. A file that cannot be opened gives an empty vector, not an error.
Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is flushed and closed when it goes out of scope, so the
// bytes are there for the Open that follows.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A chunk copied out of the muxer. It owns its payload, so it stays valid after the stream and
// muxer in Chunks are gone. back is the distance to the start of the preceding chunk, 0 for a
// chunk at the start of the file.
struct Chunk {
  int64_t position;
  int kind;
  int64_t back;
  Bytes payload;
};

// Every chunk a forward walk from offset 0 meets, and where the walk ended.
std::vector<Chunk> Chunks(const Bytes& bytes, int64_t* end = nullptr) {
  MStream s;
  // An empty vector may have a null data(), so nothing is written for it and the walk runs over an
  // empty stream.
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MMuxer m;
  m.SetStream(&s);
  std::vector<Chunk> out;
  for (auto c = m.SeekTo(0); c; c = m.Next()) {
    Chunk k{m.Position(), c->kind, c->backDistance, Bytes(static_cast<size_t>(c->payloadSize))};
    // The buffer already has the size the chunk header gave; a chunk without payload is kept with
    // an empty one.
    if (c->payloadSize > 0) m.ReadPayload(k.payload.data(), 0, -1);
    out.push_back(k);
    // Updated with each chunk found, so it ends up behind the last one. If no chunk is found *end
    // is not touched, which is why callers start it at 0.
    if (end != nullptr) *end = m.End();
  }
  return out;
}

// Decodes the time marks in file order. FromBytes gets only a pointer and no length, so this is
// meant for files whose mark payloads are whole.
std::vector<PGTimeMark> Marks(const Bytes& bytes) {
  std::vector<PGTimeMark> marks;
  for (const Chunk& c : Chunks(bytes))
    if (c.kind == PGFiles::kTimeMark) marks.push_back(PGTimeMark::FromBytes(c.payload.data()));
  return marks;
}

MString M(const std::string& s) { return MString::FromUtf8(s); }

std::string Prop(PGFiles& f, const char* key) { return f.Properties().Get(MString(key)).Utf8(); }

// Reads from the current position to the end of the record and appends to both vectors. A count
// below piece is not taken as the end, only 0 is; piece must therefore be positive, since a
// request for 0 samples also returns 0.
int32_t ReadAll(PGFiles& f, std::vector<double>& values, std::vector<double>& times, int32_t piece) {
  int32_t total = 0;
  std::vector<double> v(static_cast<size_t>(piece));
  std::vector<double> t(static_cast<size_t>(piece));
  for (;;) {
    const int32_t n = f.ReadSamples(v.data(), t.data(), piece);
    if (n == 0) break;
    values.insert(values.end(), v.begin(), v.begin() + n);
    times.insert(times.end(), t.begin(), t.begin() + n);
    total += n;
  }
  return total;
}

}  // namespace

// With nothing recorded, the property chunk sits at offset 0 and has no predecessor. Times are -1
// when the file holds no time mark, which differs from a record starting at 0.
TEST(RecordTest, FileCreatedAndClosedEmptyHoldsOnePropertyChunk) {
  TempDir dir;
  const std::string path = dir.File("empty.pwv");
  ASSERT_TRUE(WriteFile(path, [](PGFiles& f) {
    f.Properties().Get(MString("PatName")) = MString("A");
    return true;
  }));
  const auto chunks = Chunks(FileBytes(path));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].position, 0);
  EXPECT_EQ(chunks[0].kind, PGFiles::kProperties);
  EXPECT_EQ(chunks[0].back, 0);

  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  // The backward search cannot find a chunk without a predecessor.
  EXPECT_EQ(f.Properties().Count(), 0);
  EXPECT_EQ(f.StartTime(), -1);
  EXPECT_EQ(f.EndTime(), -1);
  f.CloseWithoutSaving();
}

TEST(RecordTest, FirstBytesOfARecord) {
  TempDir dir;
  const std::string path = dir.File("first.pwv");
  // The clock is constant and its four bytes all differ, so a wrong byte order in the mark's wall
  // time would show.
  PGFiles f([] { return int64_t{0x01020304}; });
  ASSERT_TRUE(f.Create(M(path)));
  const double values[10] = {0.1, -0.1, 0, 0, 0, 0, 0, 0, 0, 0.0001};
  ASSERT_TRUE(f.WriteSamples(values, 10, 0.01));
  // Closing without saving keeps a property chunk out of the file, so its size is exactly the mark
  // and the samples.
  f.CloseWithoutSaving();
  const Bytes bytes = FileBytes(path);
  const Bytes expected{0x47, 0x01, 0x00, 0x08, 0x03,                        // time mark header
                       0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 10, 0, 0x10, 0x27,  // wall, record 0, 10 ms, 10000
                       0x47, 0x02, 0x09, 0x04, 0x08, 0x05,                  // samples header
                       0xE8, 0x03, 0x18, 0xFC};                             // 1000, -1000
  // Checked before the indexing below, which would otherwise read past the end of a short file: 5
  // + 12 bytes of time mark, then 6 + 20 bytes of samples, 43 in all.
  ASSERT_GE(bytes.size(), 17u + 6 + 20);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 27), expected);
  // The tenth sample starts 18 bytes into the payload. 0.0001 times the scale of 10000 is 1, the
  // smallest step that can be stored.
  EXPECT_EQ(bytes[17 + 6 + 18], 1);
  EXPECT_EQ(bytes.size(), 17u + 26);
}

// Samples are stored as 16-bit units of 1/10000. The fraction is cut towards zero, not rounded,
// values out of range stop at the nearest limit, and NaN becomes 0.
TEST(RecordTest, StoredSamplesTruncateAndSaturate) {
  struct Case {
    double value;
    int16_t stored;
  };
  // 0.12345 is 1234.5 units and gives 1234; -0.00019 is -1.9 units and gives -1. 3.2768 is one
  // unit above the upper limit, while -3.2768 is exactly the lower one.
  const Case cases[] = {{0.12345, 1234},  {-0.12345, -1234}, {3.2767, 32767},  {3.2768, 32767},
                        {5.0, 32767},     {-3.2768, -32768}, {-3.3, -32768},   {-1e300, -32768},
                        {-0.00019, -1},   {0.00009, 0},      {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(PGFiles::StoredSample(c.value), c.stored) << c.value;

  TempDir dir;
  const std::string path = dir.File("s.pwv");
  const double values[3] = {0.12345, 4.0, -4.0};
  ASSERT_TRUE(WriteFile(path, [&](PGFiles& w) { return w.WriteSamples(values, 3, 0.01); }, [] { return int64_t{100}; }));
  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  double v[3];
  double t[3];
  ASSERT_EQ(f.ReadSamples(v, t, 3), 3);
  // The same rules seen through a file: what was cut off on writing is gone, so 0.12345 comes back
  // as 1234 / 10000.
  EXPECT_DOUBLE_EQ(v[0], 0.1234);
  EXPECT_DOUBLE_EQ(v[1], 3.2767);
  EXPECT_DOUBLE_EQ(v[2], -3.2768);
  f.CloseWithoutSaving();
}

// While writing, the current time is the length written so far: 25 batches of 10 samples at 0.01 s
// make 2.5 s. Opening the record again puts it back to the start.
TEST(RecordTest, CurrentTimeAndStartTime) {
  TempDir dir;
  const std::string path = dir.File("t.pwv");
  PGFiles f([] { return int64_t{1000}; });
  ASSERT_TRUE(f.Create(M(path)));
  std::vector<double> batch(10, 0.5);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(f.WriteSamples(batch.data(), 10, 0.01));
  EXPECT_NEAR(f.CurrentTime(), 2.5, 1e-9);
  f.Close();
  ASSERT_TRUE(f.Open(M(path)));
  EXPECT_EQ(f.StartTime(), 0.0);
  // The end time is that of the last time mark, not of the last sample. The clock stood still at
  // 1000, so the only mark is the one at 0.
  EXPECT_EQ(f.EndTime(), 0.0);
  EXPECT_EQ(f.CurrentTime(), 0.0);
  f.CloseWithoutSaving();
}

// The samples after the last time mark belong to the record: its samples end
// a period after the last of them, wherever the marks stand.
TEST(RecordTest, SamplesEndTimeReachesPastTheLastMark) {
  TempDir dir;
  PGFiles f;
  EXPECT_EQ(f.SamplesEndTime(), -1);
  struct Case {
    double seconds;
    double period;
    double lastMark;
  };
  // Marks at 0, 4, 8 ... s of the fixture's timeline.
  for (const Case c : {Case{10.5, 0.01, 8.0}, Case{8.0, 0.01, 4.0}, Case{0.2, 0.01, 0.0}, Case{9.0, 0.02, 8.0}}) {
    SCOPED_TRACE(c.seconds);
    const std::string path = dir.File("end.pwv");
    RecordPlan plan;
    plan.seconds = c.seconds;
    plan.period = c.period;
    ASSERT_TRUE(MakeRecord(path, plan));
    ASSERT_TRUE(f.Open(M(path)));
    EXPECT_NEAR(f.EndTime(), c.lastMark, 1e-9);
    EXPECT_NEAR(f.SamplesEndTime(), c.seconds, 1e-9);
    // EndTime stays the last mark's time.
    EXPECT_NEAR(f.EndTime(), c.lastMark, 1e-9);
    std::vector<double> values, times;
    ASSERT_TRUE(f.SeekFirstMark());
    const int32_t n = ReadAll(f, values, times, 97);
    EXPECT_EQ(n, std::llround(c.seconds / c.period));
    f.CloseWithoutSaving();
  }
  // A record without samples after its only mark ends at that mark.
  const std::string empty = dir.File("mark_only.pwv");
  ASSERT_TRUE(WriteFile(empty, [](PGFiles& file) {
    const double one = 0.5;
    return file.WriteSamples(&one, 1, 0.01);
  }));
  ASSERT_TRUE(f.Open(M(empty)));
  EXPECT_NEAR(f.SamplesEndTime(), 0.01, 1e-9);
  f.CloseWithoutSaving();
}

TEST(RecordTest, TimeMarksFollowTheWallClock) {
  TempDir dir;
  const std::string path = dir.File("marks.pwv");
  RecordPlan plan;
  plan.seconds = 18;
  plan.batchSamples = 10;
  ASSERT_TRUE(MakeRecord(path, plan));
  const auto marks = Marks(FileBytes(path));
  // The wall clock counts whole seconds and a new mark needs more than 3 of them, so marks fall 4
  // s apart: 0, 4, 8, 12 and 16 s within the 18 s.
  ASSERT_EQ(marks.size(), 5u);
  for (size_t i = 0; i < marks.size(); ++i) {
    // Record time and period are in milliseconds, wall time in seconds.
    EXPECT_EQ(marks[i].recordTime, 4000u * i);
    EXPECT_EQ(marks[i].wallTime, plan.wallStart + 4 * static_cast<int64_t>(i));
    EXPECT_EQ(marks[i].period, 10);
    EXPECT_EQ(marks[i].scale, 10000);
  }
  // The device writes the status before the first batch's time mark.
  EXPECT_EQ(Chunks(FileBytes(path))[0].kind, PGFiles::kStatus);

  // A clock stepping backwards gets a mark at once; exactly 3 s later gets none.
  const std::string stepped = dir.File("stepped.pwv");
  int64_t now = 5000;
  // The clock reads now by reference, so the assignments below move it. now is declared first and
  // so outlives f.
  PGFiles f([&now] { return now; });
  ASSERT_TRUE(f.Create(M(stepped)));
  const double one[1] = {0};
  ASSERT_TRUE(f.WriteSamples(one, 1, 0.01));
  now = 5003;
  ASSERT_TRUE(f.WriteSamples(one, 1, 0.01));
  now = 4990;
  ASSERT_TRUE(f.WriteSamples(one, 1, 0.01));
  now = 4994;
  ASSERT_TRUE(f.WriteSamples(one, 1, 0.01));
  f.Close();
  const auto stepMarks = Marks(FileBytes(stepped));
  // Marks come at 5000 (first batch), 4990 (clock went back) and 4994 (4 s after the mark at
  // 4990). The batch at 5003 gets none. One-sample batches last 10 ms, so the second mark stands
  // after two of them, at 20 ms.
  ASSERT_EQ(stepMarks.size(), 3u);
  EXPECT_EQ(stepMarks[1].wallTime, 4990u);
  EXPECT_EQ(stepMarks[1].recordTime, 20u);
  EXPECT_EQ(stepMarks[2].recordTime, 30u);
}

// A seek lands on the last sample at or before the requested time: 1.234 s gives sample 123 at
// 1.23 s. Times before the record go to sample 0, times past the last mark go to that mark. The
// mark index and the plain walk must give the same answers.
TEST(RecordTest, SeekTime) {
  TempDir dir;
  const std::string path = dir.File("seek.pwv");
  RecordPlan plan;
  plan.seconds = 12;
  plan.batchSamples = 10;
  ASSERT_TRUE(MakeRecord(path, plan));

  for (bool index : {true, false}) {
    SCOPED_TRACE(index ? "index" : "walk");
    struct Case {
      double t;
      double current;
      int64_t sample;
    };
    // Marks at 0, 4 and 8 s; the first seek comes right after Open, where the
    // current chunk is the leading status entry.
    const Case cases[] = {
        {5.5, 5.5, 550}, {1.234, 1.23, 123}, {100, 8.0, 800}, {-1, 0.0, 0},
        {4.0, 4.0, 400}, {3.999, 3.99, 399}, {8.0, 8.0, 800},  {0.005, 0.0, 0},
    };
    for (const Case& c : cases) {
      // A fresh file for each case, so that no earlier seek influences where this one starts.
      PGFiles f;
      f.SetMarkIndex(index);
      ASSERT_TRUE(f.Open(M(path)));
      ASSERT_TRUE(f.SeekTime(c.t));
      EXPECT_NEAR(f.CurrentTime(), c.current, 1e-9) << c.t;
      double v = 0;
      double t = 0;
      ASSERT_EQ(f.ReadSamples(&v, &t, 1), 1) << c.t;
      // The sample read next proves the position, not just the reported time. ReadBack turns the
      // planned value into what storage makes of it.
      EXPECT_DOUBLE_EQ(v, ReadBack(plan.signal(c.sample))) << c.t;
      EXPECT_NEAR(t, c.current, 1e-9) << c.t;
      f.CloseWithoutSaving();
    }
    // Seeking again from wherever reading stands.
    PGFiles f;
    f.SetMarkIndex(index);
    ASSERT_TRUE(f.Open(M(path)));
    // Beyond the last mark (8 s) reading lands on that mark.
    for (double t : {9.0, 2.0, 11.5, 0.3, 6.66, 8.0, 7.99}) {
      ASSERT_TRUE(f.SeekTime(t));
      double v = 0;
      double when = 0;
      ASSERT_EQ(f.ReadSamples(&v, &when, 1), 1);
      // The small addend keeps a product that falls just under a whole number, through floating
      // point, from losing a sample. The cap is the mark at 8 s: 11.5 s gives 1150 and becomes
      // 800, while 6.66 s stays at 666.
      const auto k = std::min<int64_t>(800, static_cast<int64_t>(std::floor(t * 100 + 1e-6)));
      EXPECT_DOUBLE_EQ(v, ReadBack(plan.signal(k))) << t;
      EXPECT_NEAR(when, k * 0.01, 1e-9) << t;
    }
    f.CloseWithoutSaving();
  }
}

// On an open record without marks SeekTime succeeds but leaves the cursor alone, so a true result
// does not prove that the position changed. On a closed file it fails.
TEST(RecordTest, SeekTimeWithoutMarksMovesNothing) {
  TempDir dir;
  const std::string path = dir.File("nomarks.pwv");
  ASSERT_TRUE(WriteFile(path, [](PGFiles& f) {
    bool ok = true;
    // The write stands before the && so that it still runs after an earlier failure, and one
    // failure is enough to make the result false.
    for (int i = 0; i < 5; ++i) ok = f.WriteStatus(60 + i, 1, 2) && ok;
    return ok;
  }));
  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  EXPECT_EQ(f.StartTime(), -1);
  EXPECT_EQ(f.EndTime(), -1);
  double r[2];
  double t[2];
  ASSERT_EQ(f.ReadHeartRates(r, t, 2), 2);
  const PGFiles::Cursor before = f.GetCursor();
  ASSERT_TRUE(f.SeekTime(1.0));
  const PGFiles::Cursor after = f.GetCursor();
  EXPECT_EQ(after.chunk, before.chunk);
  EXPECT_EQ(after.valid, before.valid);
  EXPECT_EQ(after.currentTime, before.currentTime);
  EXPECT_EQ(f.ReadHeartRates(r, t, 2), 2);
  // Rates 60 and 61 were read before the seek, so reading goes on with the third status.
  EXPECT_DOUBLE_EQ(r[0], 62.0);
  f.CloseWithoutSaving();

  PGFiles closed;
  EXPECT_FALSE(closed.SeekTime(1.0));
}

// Runs the same random steps on two readers of one file, one with the mark index switched off, and
// compares the whole cursor after each step. The fixed seed makes a failure repeatable. Batches of
// 70 ms against a status every 200 ms keep chunk borders from lining up regularly.
TEST(RecordTest, IndexedSeekAgreesWithTheWalk) {
  TempDir dir;
  const std::string path = dir.File("agree.pwv");
  RecordPlan plan;
  plan.seconds = 41;
  plan.batchSamples = 7;
  plan.statusMs = 200;
  ASSERT_TRUE(MakeRecord(path, plan));

  std::mt19937 rng(12345);
  for (int round = 0; round < 8; ++round) {
    PGFiles indexed;
    PGFiles walked;
    walked.SetMarkIndex(false);
    ASSERT_TRUE(indexed.Open(M(path)));
    ASSERT_TRUE(walked.Open(M(path)));
    for (int step = 0; step < 60; ++step) {
      // Half the steps are seeks, a quarter read samples and a quarter read heart rates.
      const int op = static_cast<int>(rng() % 4);
      std::vector<double> a(600), b(600), ta(600), tb(600);
      if (op <= 1) {
        // The range reaches past both ends of the 41 s record.
        const double t = std::uniform_real_distribution<double>(-3, 48)(rng);
        ASSERT_TRUE(indexed.SeekTime(t));
        ASSERT_TRUE(walked.SeekTime(t));
      } else if (op == 2) {
        // Sometimes far enough to run off the end of the record.
        const int32_t n = static_cast<int32_t>(rng() % (round % 2 ? 600 : 60));
        // Twenty repeats of up to 599 samples can exceed the 4100 in the record. A single read
        // stays below the 600 elements of the buffers.
        const int32_t reps = rng() % 5 == 0 ? 20 : 1;
        for (int r = 0; r < reps; ++r) {
          const int32_t na = indexed.ReadSamples(a.data(), ta.data(), n);
          ASSERT_EQ(walked.ReadSamples(b.data(), tb.data(), n), na);
          for (int32_t i = 0; i < na; ++i) {
            // Compared exactly, since both readers decode the same stored numbers and should
            // compute the same times from them.
            ASSERT_EQ(a[i], b[i]);
            ASSERT_EQ(ta[i], tb[i]);
          }
        }
      } else {
        const int32_t n = static_cast<int32_t>(rng() % 30);
        ASSERT_EQ(indexed.ReadHeartRates(a.data(), ta.data(), n), walked.ReadHeartRates(b.data(), tb.data(), n));
      }
      // Reading alike now is not enough: a difference in offset, mark or status would surface only
      // in a later step, so the cursors are compared at once.
      const PGFiles::Cursor x = indexed.GetCursor();
      const PGFiles::Cursor y = walked.GetCursor();
      ASSERT_EQ(x.valid, y.valid) << round << "/" << step;
      ASSERT_EQ(x.chunk, y.chunk) << round << "/" << step;
      ASSERT_EQ(x.sampleOffset, y.sampleOffset);
      ASSERT_EQ(x.currentTime, y.currentTime);
      ASSERT_TRUE(x.mark == y.mark);
      ASSERT_TRUE(x.status == y.status);
    }
  }
}

TEST(RecordTest, ReadSamplesAndHeartRates) {
  TempDir dir;
  const std::string path = dir.File("read.pwv");
  RecordPlan plan;
  plan.seconds = 9.5;
  plan.batchSamples = 13;
  ASSERT_TRUE(MakeRecord(path, plan));

  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  // The mark goes with the first batch after the wall clock moved on: 62 x 13.
  EXPECT_EQ(f.EndTime(), 8.06);
  std::vector<double> values;
  std::vector<double> times;
  // Pieces of 37 do not match batches of 13, so reads begin and end inside chunks. 9.5 s at 100
  // samples per second make 950.
  ASSERT_EQ(ReadAll(f, values, times, 37), 950);
  for (int64_t k = 0; k < 950; ++k) {
    ASSERT_DOUBLE_EQ(values[static_cast<size_t>(k)], ReadBack(plan.signal(k))) << k;
    ASSERT_NEAR(times[static_cast<size_t>(k)], k * 0.01, 1e-9) << k;
  }
  // At the end of the record, without a buffer for the values, or when asked for 0 samples, the
  // answer is 0.
  EXPECT_EQ(f.ReadSamples(values.data(), times.data(), 1), 0);
  double v = 0;
  EXPECT_EQ(f.ReadSamples(nullptr, &v, 1), 0);
  EXPECT_EQ(f.ReadSamples(&v, &v, 0), 0);

  // Right after Open reading starts at the first chunk, the leading status.
  ASSERT_TRUE(f.Open(M(path)));
  std::vector<double> rates(100);
  std::vector<double> when(100);
  // One status every 200 ms from 0 to 9.4 s makes 48.
  ASSERT_EQ(f.ReadHeartRates(rates.data(), when.data(), 100), 48);
  for (int i = 0; i < 48; ++i) {
    // Rates are stored in hundredths with the rest cut off, hence the trunc in the expected value.
    EXPECT_EQ(rates[static_cast<size_t>(i)], std::trunc(plan.rate(200.0 * i / 1000.0) * 100) / 100) << i;
    // A status carries the record time of the batches written before it; at a
    // tick where both fall due the status comes first.
    const int batches = (20 * i + 12) / 13;
    // The batch count is 20 * i / 13 rounded up. For i = 1 the tick is at sample 20 and the
    // batches starting at 0 and 13 are already written, giving 0.26 s. For i = 13 the tick is at
    // 260, where batch 20 starts, and that batch is not counted yet.
    EXPECT_NEAR(when[static_cast<size_t>(i)], batches * 13 * 0.01, 1e-9) << i;
  }
  EXPECT_EQ(f.LastStatus().heartRate, static_cast<uint16_t>(plan.rate(200.0 * 47 / 1000.0) * 100));
  f.CloseWithoutSaving();
}

TEST(RecordTest, DamageIsSkippedAndTheNextMarkResynchronises) {
  TempDir dir;
  const std::string path = dir.File("damaged.pwv");
  RecordPlan plan;
  plan.seconds = 12;
  plan.batchSamples = 20;
  ASSERT_TRUE(MakeRecord(path, plan));
  Bytes bytes = FileBytes(path);
  // Zero a stretch around 5 s of record time.
  const size_t from = bytes.size() * 5 / 12;
  // A batch takes 40 bytes of samples plus its header, so 300 bytes wipe out several chunks in a
  // row, not just one.
  for (size_t i = from; i < from + 300; ++i) bytes[i] = 0;
  WriteBytes(path, bytes);

  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  std::vector<double> values;
  std::vector<double> times;
  const int32_t n = ReadAll(f, values, times, 64);
  // Fewer than the 1200 samples written shows that the damage cost something; more than 1000 shows
  // that reading went on behind it.
  EXPECT_LT(n, 1200);
  EXPECT_GT(n, 1000);
  // From the mark at 8 s on, times and values line up again.
  const size_t tail = 400;
  // Counted from the end, because the number of samples lost before the mark is not known: the
  // last 400 must be samples 800 to 1199.
  for (size_t i = 0; i < tail; ++i) {
    const size_t at = static_cast<size_t>(n) - tail + i;
    const int64_t k = 800 + static_cast<int64_t>(i);
    ASSERT_NEAR(times[at], k * 0.01, 1e-9);
    ASSERT_DOUBLE_EQ(values[at], ReadBack(plan.signal(k)));
  }
  f.CloseWithoutSaving();
}

TEST(RecordTest, SeekingBackOverDamageReachesTheStart) {
  TempDir dir;
  const std::string path = dir.File("damaged-back.pwv");
  RecordPlan plan;
  plan.seconds = 24;
  ASSERT_TRUE(MakeRecord(path, plan));
  Bytes bytes = FileBytes(path);
  const size_t from = bytes.size() / 2;
  // The filler differs from 0x47, the byte a chunk starts with, so the stretch offers no false
  // chunk starts.
  for (size_t i = from; i < from + 600; ++i) bytes[i] = 0xA5;
  WriteBytes(path, bytes);

  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  // After the damage, then back before it: walking back stops at the damage,
  // the record before it must stay reachable.
  for (double t : {18.0, 2.0, 17.5, 0.0, 5.5}) {
    ASSERT_TRUE(f.SeekTime(t));
    double value = 0;
    double time = 0;
    // The target times alternate between the two sides of the damage at about 12 s, so each seek
    // after the first has to cross it.
    ASSERT_EQ(f.ReadSamples(&value, &time, 1), 1) << t;
    EXPECT_NEAR(time, t, 1e-9) << t;
    EXPECT_DOUBLE_EQ(value, ReadBack(plan.signal(std::llround(t * 100)))) << t;
  }
  f.CloseWithoutSaving();
}

// Changed properties go in as a new property chunk after the last one, which
// stays until the new one is on the disk: a save that dies half-way never costs
// the properties already there.
TEST(RecordTest, ChangedPropertiesAreAppendedAndTheLastCounts) {
  TempDir dir;
  const std::string path = dir.File("props.pwv");
  RecordPlan plan;
  plan.seconds = 6;
  ASSERT_TRUE(MakeRecord(path, plan, {{"RecordStartT", "1700000000"}, {"PatName", "Иванов И. И."}}));
  const Bytes original = FileBytes(path);

  {
    PGFiles f;
    ASSERT_TRUE(f.Open(M(path)));
    EXPECT_EQ(Prop(f, "PatName"), "Иванов И. И.");
    EXPECT_EQ(Prop(f, "RecordStartT"), "1700000000");
    f.Close();
  }
  EXPECT_EQ(FileBytes(path), original);

  int expected = 1;
  Bytes before = original;
  for (const std::string name : {"Иванов Иван Иванович, 1950", "П."}) {
    {
      PGFiles f;
      ASSERT_TRUE(f.Open(M(path)));
      f.Properties().Get(MString("PatName")) = M(name);
      f.Close();
    }
    const Bytes now = FileBytes(path);
    int64_t end = 0;
    const auto chunks = Chunks(now, &end);
    EXPECT_EQ(end, static_cast<int64_t>(now.size()));
    int props = 0;
    for (const Chunk& c : chunks) props += c.kind == PGFiles::kProperties;
    EXPECT_EQ(props, ++expected);
    EXPECT_EQ(chunks.back().kind, PGFiles::kProperties);
    // Everything before the new property chunk is untouched.
    ASSERT_EQ(chunks.back().position, static_cast<int64_t>(before.size()));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin()));
    before = now;

    PGFiles f;
    ASSERT_TRUE(f.Open(M(path)));
    EXPECT_EQ(Prop(f, "PatName"), name);
    f.CloseWithoutSaving();
  }
}

// Open accepts a regular file with any content, but Close must not add properties to one that is
// not recognised as a record. Each sample here fails in its own way: random bytes, nothing but
// marker bytes, text holding a chunk header, and a record without its beginning.
TEST(RecordTest, ForeignFilesAreNeverWritten) {
  TempDir dir;
  std::mt19937 rng(7);
  Bytes noise(8192);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  Bytes markers(2000, 0x47);
  static const char kText[] = "Это не запись, а текст.\nGG G\x47\x01\x00\x08\x03 tail";
  // The length is given because the text contains a zero byte, at which a plain C string would
  // end; the terminating zero is left off.
  const std::string text(kText, sizeof(kText) - 1);
  // A record with its first chunk torn off: its chain does not reach the start.
  const std::string recPath = dir.File("rec.pwv");
  RecordPlan plan;
  plan.seconds = 3;
  ASSERT_TRUE(recfixture::MakeRecord(recPath, plan));
  Bytes headless = FileBytes(recPath);
  headless.erase(headless.begin(), headless.begin() + 7);
  // Chop the property chunk off too, so there is none to replace.
  const auto chunks = Chunks(FileBytes(recPath));
  // The positions come from the intact file; with 7 bytes removed at the front the property chunk
  // starts 7 earlier.
  headless.resize(static_cast<size_t>(chunks.back().position - 7));

  const std::vector<std::pair<std::string, Bytes>> files = {
      {"noise", noise}, {"markers", markers}, {"text", Bytes(text.begin(), text.end())}, {"headless", headless}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.first);
    const std::string path = dir.File(file.first + ".pwv");
    WriteBytes(path, file.second);
    PGFiles f;
    ASSERT_TRUE(f.Open(M(path)));
    f.Properties().Get(MString("PatName")) = MString("Новый");
    f.Close();
    EXPECT_EQ(FileBytes(path), file.second);
  }
}

// A record that was cut off while being written has no property chunk and ends in a partial batch.
// Editing a property and closing must still leave a file that ends with a property chunk.
TEST(RecordTest, RecordCutByACrashGetsItsPropertiesSaved) {
  TempDir dir;
  const std::string path = dir.File("crash.pwv");
  RecordPlan plan;
  plan.seconds = 5;
  plan.batchSamples = 50;
  ASSERT_TRUE(recfixture::MakeCrashedRecord(path, plan));
  Bytes bytes = FileBytes(path);
  bytes.resize(bytes.size() - 30);  // tears the last batch of samples
  WriteBytes(path, bytes);
  {
    PGFiles f;
    ASSERT_TRUE(f.Open(M(path)));
    EXPECT_EQ(f.Properties().Count(), 0);
    f.Properties().Get(MString("PatAge")) = MString("61");
    f.Close();
  }
  const Bytes after = FileBytes(path);
  int64_t end = 0;
  const auto chunks = Chunks(after, &end);
  EXPECT_EQ(end, static_cast<int64_t>(after.size()));
  EXPECT_EQ(chunks.back().kind, PGFiles::kProperties);
  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  EXPECT_EQ(Prop(f, "PatAge"), "61");
  std::vector<double> values;
  std::vector<double> times;
  // Ten batches of 50 were written and the torn one is not delivered in part, so 450 samples
  // remain.
  EXPECT_EQ(ReadAll(f, values, times, 100), 450);
  f.CloseWithoutSaving();
}

// Changed properties of a damaged record only ever add to it: cut anywhere, a
// crashed record keeps every byte before the chunk the cut tore, which alone
// is written over; bytes after its last chunk that are no torn chunk keep the
// file as it was, and the lost change is reported.
TEST(RecordTest, SavingPropertiesOfADamagedRecordKeepsWhatItHolds) {
  TempDir dir;
  const std::string path = dir.File("cut.pwv");
  RecordPlan plan;
  plan.seconds = 1;
  plan.batchSamples = 25;
  ASSERT_TRUE(recfixture::MakeCrashedRecord(path, plan));
  const Bytes whole = FileBytes(path);
  std::vector<int64_t> starts;
  for (const Chunk& c : Chunks(whole)) starts.push_back(c.position);
  for (size_t cut = 1; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    WriteBytes(path, bytes);
    PGFiles f;
    ASSERT_TRUE(f.Open(M(path)));
    f.Properties().Get(MString("PatAge")) = MString("61");
    const bool saved = f.Close();
    const Bytes after = FileBytes(path);
    // The last chunk that starts before the cut is the one it may have torn.
    const int64_t torn = *std::prev(std::upper_bound(starts.begin(), starts.end(), static_cast<int64_t>(cut) - 1));
    if (!saved) {
      EXPECT_EQ(after, bytes);
      EXPECT_TRUE(f.PropertiesLost());
      continue;
    }
    ASSERT_GE(after.size(), static_cast<size_t>(torn));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + torn, after.begin()));
    PGFiles again;
    ASSERT_TRUE(again.Open(M(path)));
    EXPECT_EQ(Prop(again, "PatAge"), "61");
    again.CloseWithoutSaving();
  }

  // Bytes that are no chunk after the last one.
  for (const Bytes& tail : {Bytes{1, 0, 0, 0, 0}, Bytes(40, 0), Bytes{0x47, 2, 0, 0, 0x99, 0x99, 0x99}}) {
    Bytes bytes = whole;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    WriteBytes(path, bytes);
    PGFiles f;
    ASSERT_TRUE(f.Open(M(path)));
    f.Properties().Get(MString("PatAge")) = MString("61");
    EXPECT_FALSE(f.Close());
    EXPECT_TRUE(f.PropertiesLost());
    EXPECT_EQ(FileBytes(path), bytes);
  }
}

TEST(RecordTest, RefusedRequests) {
  TempDir dir;
  const std::string path = dir.File("r.pwv");
  PGFiles f;
  const double v[2] = {0.1, 0.2};
  EXPECT_FALSE(f.WriteSamples(v, 2, 0.01));
  EXPECT_FALSE(f.WriteStatus(60, 0, 0));
  EXPECT_FALSE(f.Open(M(dir.File("missing.pwv"))));
  EXPECT_FALSE(f.IsOpen());

  ASSERT_TRUE(f.Create(M(path)));
  EXPECT_FALSE(f.WriteSamples(v, 0, 0.01));
  EXPECT_FALSE(f.WriteSamples(v, 2, 0));
  EXPECT_FALSE(f.WriteSamples(v, 2, -0.01));
  EXPECT_FALSE(f.WriteSamples(nullptr, 2, 0.01));
  // The refusals above must not have harmed the open record: a valid batch is still accepted.
  ASSERT_TRUE(f.WriteSamples(v, 2, 0.01));

  // A record being written is held: nobody else opens it meanwhile.
  PGFiles other;
  EXPECT_FALSE(other.Open(M(path)));
  f.Close();

  ASSERT_TRUE(other.Open(M(path)));
  const Bytes before = FileBytes(path);
  // A record opened with Open can be read but takes no new samples or status; the comparison after
  // Close shows that the attempts left no trace.
  EXPECT_FALSE(other.WriteSamples(v, 2, 0.01));
  EXPECT_FALSE(other.WriteStatus(60, 0, 0));
  other.Close();
  EXPECT_EQ(FileBytes(path), before);
}

// Limits what a crash can lose: while the record is still open, the file as others see it may lag
// by one second at most.
TEST(RecordTest, WrittenDataReachesTheSystemEverySecond) {
  TempDir dir;
  const std::string path = dir.File("flush.pwv");
  RecordPlan plan;
  plan.seconds = 60;
  plan.batchSamples = 5;
  recfixture::WallClock wall;
  PGFiles f(wall.Fn());
  for (double stop : {2.25, 7.0, 13.5}) {
    ASSERT_TRUE(f.Create(M(path)));
    ASSERT_TRUE(recfixture::WriteRecord(f, wall, plan, stop));
    // Another reader sees the file as the system holds it.
    int64_t samples = 0;
    for (const Chunk& c : Chunks(FileBytes(path)))
      if (c.kind == PGFiles::kSamples) samples += static_cast<int64_t>(c.payload.size() / 2);
    // For a stop at 2.25 s the file must hold between 125 and 225 samples.
    EXPECT_GE(samples, static_cast<int64_t>((stop - 1.0) * 100)) << stop;
    EXPECT_LE(samples, static_cast<int64_t>(stop * 100)) << stop;
    f.CloseWithoutSaving();
  }
}

TEST(RecordTest, MarksWithoutAPeriodSkipNothing) {
  // A period below a millisecond is stored as 0; seeking between such marks
  // must not divide by it.
  TempDir dir;
  const std::string path = dir.File("fast.pwv");
  int64_t now = 100;
  ASSERT_TRUE(WriteFile(
      path,
      [&now](PGFiles& f) {
        std::vector<double> batch(100, 0.25);
        bool ok = true;
        // A batch lasts 100 * 0.5 ms = 50 ms of record time, while the clock moves a full second.
        // A mark thus comes with every fourth batch, at 0, 0.2, 0.4 s and so on.
        for (int i = 0; i < 20; ++i, now += 1) ok = f.WriteSamples(batch.data(), 100, 0.0005) && ok;
        return ok;
      },
      [&now] { return now; }));
  for (bool index : {true, false}) {
    PGFiles f;
    f.SetMarkIndex(index);
    ASSERT_TRUE(f.Open(M(path)));
    EXPECT_EQ(f.LastTimeMark().period, 0);
    ASSERT_TRUE(f.SeekTime(0.3));
    EXPECT_EQ(f.LastTimeMark().period, 0);
    // The last mark before 0.3 s is at 0.2 s. Without a period no sample offset can be worked out
    // from it, so the seek stays on the mark.
    EXPECT_NEAR(f.CurrentTime(), 0.2, 1e-9);
    double v = 0;
    double t = 0;
    EXPECT_EQ(f.ReadSamples(&v, &t, 1), 1);
    EXPECT_EQ(v, 0.25);
    f.CloseWithoutSaving();
  }
}

// Seeking and reading in a record that is being written must not move the place where the next
// batch goes.
TEST(RecordTest, ReadingWhileWritingLeavesTheRecordWhole) {
  TempDir dir;
  const std::string path = dir.File("busy.pwv");
  RecordPlan plan;
  plan.seconds = 10;
  plan.batchSamples = 20;
  recfixture::WallClock wall;
  PGFiles f(wall.Fn());
  ASSERT_TRUE(f.Create(M(path)));
  ASSERT_TRUE(recfixture::WriteRecord(f, wall, plan, 5.0));
  ASSERT_TRUE(f.SeekTime(1.0));
  double v[10];
  double t[10];
  EXPECT_EQ(f.ReadSamples(v, t, 10), 10);
  EXPECT_DOUBLE_EQ(v[0], ReadBack(plan.signal(100)));
  std::vector<double> rest(20, 0.5);
  // Reading now stands near 1 s, yet this batch must be appended at the end and link back to the
  // last chunk written, not to the one last read.
  ASSERT_TRUE(f.WriteSamples(rest.data(), 20, 0.01));
  f.Close();

  int64_t end = 0;
  const Bytes bytes = FileBytes(path);
  const auto chunks = Chunks(bytes, &end);
  EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
  int64_t samples = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) {
      // A wrong link here would mean that the writer took the reader's position for its own.
      EXPECT_EQ(chunks[i].back, chunks[i].position - chunks[i - 1].position);
    }
    if (chunks[i].kind == PGFiles::kSamples) samples += static_cast<int64_t>(chunks[i].payload.size() / 2);
  }
  // 500 samples from the first 5 s plus the batch of 20 written after reading.
  EXPECT_EQ(samples, 520);
}

// The size field of the first time mark damaged: the mark is lost, not the
// samples up to the next one. They are timed back from it, so reading from the
// first mark gives every sample on its right time, and the start is known.
TEST(RecordTest, ADamagedFirstMarkIsTimedBackFromTheNextOne) {
  TempDir dir;
  const std::string path = dir.File("first_mark.pwv");
  RecordPlan plan;
  plan.seconds = 10;
  ASSERT_TRUE(MakeRecord(path, plan));
  const Bytes intact = FileBytes(path);
  int64_t markAt = -1;
  for (const Chunk& c : Chunks(intact))
    if (c.kind == PGFiles::kTimeMark && markAt < 0) markAt = c.position;
  ASSERT_GE(markAt, 0);

  // 12 bytes are coded 08 03; the last byte of the header holds the size:
  // 8, 20 and 192 bytes instead.
  const size_t sizeByte = static_cast<size_t>(markAt) + 5;
  ASSERT_EQ(intact[sizeByte - 1], 0x08);
  ASSERT_EQ(intact[sizeByte], 0x03);
  for (const uint8_t damaged : {uint8_t{0x02}, uint8_t{0x05}, uint8_t{0x30}}) {
    SCOPED_TRACE(static_cast<int>(damaged));
    Bytes bytes = intact;
    bytes[sizeByte] = damaged;
    WriteBytes(path, bytes);
    PGFiles f;
    ASSERT_TRUE(f.Open(M(path)));
    EXPECT_EQ(f.StartTime(), 0.0);
    EXPECT_EQ(f.FirstMarkTime(), 0.0);
    EXPECT_EQ(f.EndTime(), 8.0);
    ASSERT_TRUE(f.SeekFirstMark());
    EXPECT_EQ(f.CurrentTime(), 0.0);
    std::vector<double> values;
    std::vector<double> times;
    ASSERT_EQ(ReadAll(f, values, times, 64), 1000);
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_NEAR(times[i], static_cast<double>(i) * 0.01, 1e-9) << i;
      ASSERT_DOUBLE_EQ(values[i], ReadBack(plan.signal(static_cast<int64_t>(i)))) << i;
    }
    // A seek into the first seconds lands where it would in the intact record.
    f.SeekTime(1.234);
    EXPECT_NEAR(f.CurrentTime(), 1.23, 1e-9);
    double v = 0;
    double t = 0;
    ASSERT_EQ(f.ReadSamples(&v, &t, 1), 1);
    EXPECT_DOUBLE_EQ(v, ReadBack(plan.signal(123)));
    f.CloseWithoutSaving();
  }

  // Intact, the first readable mark is the first mark.
  WriteBytes(path, intact);
  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  EXPECT_EQ(f.StartTime(), 0.0);
  EXPECT_EQ(f.FirstMarkTime(), 0.0);
  f.CloseWithoutSaving();
}

// A crashed record whose chain of back distances is broken in the middle is
// still a record: the card's edits go after its last chunk.
TEST(RecordTest, ABrokenBackLinkDoesNotLoseTheProperties) {
  TempDir dir;
  const std::string path = dir.File("broken_link.pwv");
  RecordPlan plan;
  plan.seconds = 6;
  plan.batchSamples = 50;
  ASSERT_TRUE(recfixture::MakeCrashedRecord(path, plan));
  Bytes bytes = FileBytes(path);
  const auto chunks = Chunks(bytes);
  // A sample chunk in the middle gets a back distance that leads nowhere: its
  // compact-coded field keeps its length (n = 1), its value changes.
  const Chunk* victim = nullptr;
  for (const Chunk& c : chunks)
    if (c.kind == PGFiles::kSamples && c.position > static_cast<int64_t>(bytes.size()) / 2) {
      victim = &c;
      break;
    }
  ASSERT_NE(victim, nullptr);
  // The back distance follows the marker byte and the kind.
  const size_t backAt = static_cast<size_t>(victim->position) + 2;
  ASSERT_EQ(bytes[backAt] >> 3, 1);
  // Only the value changes and not the length of the field, so the rest of the header stays in
  // place and a forward walk still meets this chunk.
  bytes[backAt + 1] ^= 0x01;
  WriteBytes(path, bytes);
  const int64_t size = static_cast<int64_t>(bytes.size());

  {
    PGFiles f;
    ASSERT_TRUE(f.Open(M(path)));
    f.Properties().Get(MString("PatName")) = MString(u"Сидоров");
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.PropertiesLost());
  }
  const Bytes after = FileBytes(path);
  EXPECT_GT(static_cast<int64_t>(after.size()), size);
  // The old bytes are all still there at the front, so the properties were appended and nothing
  // was cut off at the broken link.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin()));
  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  EXPECT_EQ(Prop(f, "PatName"), "Сидоров");
  f.CloseWithoutSaving();
}

// Changes that cannot be saved are reported, not dropped without a word.
TEST(RecordTest, PropertiesThatCannotBeSavedAreReported) {
  TempDir dir;
  const std::string path = dir.File("noise.pwv");
  Bytes noise(4096);
  std::mt19937 rng(11);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  noise[0] = 0x11;  // no chunk at offset 0
  WriteBytes(path, noise);
  MEventLog& log = EventLog();
  // The log is reached through a shared accessor, so it is emptied here and again at the end to
  // keep messages of different tests apart.
  log.Clear();

  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  // Success although the file has no place for properties: only a change needs saving.
  EXPECT_TRUE(f.Close()) << "nothing changed, nothing to save";
  EXPECT_FALSE(f.PropertiesLost());
  EXPECT_TRUE(log.Pending().IsEmpty());

  ASSERT_TRUE(f.Open(M(path)));
  f.Properties().Get(MString("PatAge")) = MString("40");
  // The loss is reported in three ways: the result of Close, PropertiesLost and an entry in the
  // event log naming the file. The file itself keeps its bytes.
  EXPECT_FALSE(f.Close());
  EXPECT_TRUE(f.PropertiesLost());
  EXPECT_EQ(FileBytes(path), noise);
  EXPECT_NE(log.Pending().Utf8().find("Свойства записи не сохранены: " + path), std::string::npos)
      << log.Pending().Utf8();

  // The next Open forgets the loss.
  ASSERT_TRUE(f.Open(M(path)));
  EXPECT_FALSE(f.PropertiesLost());
  f.CloseWithoutSaving();
  log.Clear();
}

// The seek first moves the current time away from 0, so the reset is visible. Afterwards the
// object looks as if no record had been opened: times of marks are -1 and the properties are
// empty.
TEST(RecordTest, CloseAndResetForgetsTimesAndProperties) {
  TempDir dir;
  const std::string path = dir.File("reset.pwv");
  RecordPlan plan;
  plan.seconds = 9;
  ASSERT_TRUE(MakeRecord(path, plan, {{"PatName", "A"}}));
  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  ASSERT_TRUE(f.SeekTime(5.0));
  ASSERT_EQ(f.StartTime(), 0.0);
  ASSERT_EQ(f.EndTime(), 8.0);
  EXPECT_TRUE(f.CloseAndReset());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.CurrentTime(), 0.0);
  EXPECT_EQ(f.StartTime(), -1);
  EXPECT_EQ(f.EndTime(), -1);
  EXPECT_EQ(f.FirstMarkTime(), -1);
  EXPECT_EQ(f.Properties().Count(), 0);
}

// Records are regular files: anything else is refused at once, where opening
// a FIFO would wait for a writer for ever.
TEST(RecordTest, OnlyRegularFilesOpen) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.pwv");
  // Nobody opens the other end, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.Path(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    PGFiles f;
    EXPECT_FALSE(f.Open(M(path)));
    EXPECT_FALSE(f.IsOpen());
  }
}

TEST(RecordTest, ResumingMarksTheNextBatchAndTheTimelineListsMarksAndStatus) {
  TempDir dir;
  const std::string path = dir.File("resumed.pwv");
  int64_t now = 5000;
  PGFiles f([&now] { return now; });
  ASSERT_TRUE(f.Create(M(path)));
  const double batch[10] = {};
  ASSERT_TRUE(f.WriteStatus(70, 1, 2));
  ASSERT_TRUE(f.WriteSamples(batch, 10, 0.01));
  now = 5002;  // too soon for a mark by the clock alone
  f.MarkNextBatch();
  // The request counts for one batch: this one gets a mark after only 2 s, the next one, at the
  // same clock time, gets none. Hence two marks in all.
  ASSERT_TRUE(f.WriteSamples(batch, 10, 0.01));
  ASSERT_TRUE(f.WriteStatus(80, 3, 4));
  ASSERT_TRUE(f.WriteSamples(batch, 10, 0.01));
  f.Close();
  const auto marks = Marks(FileBytes(path));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].wallTime, 5002u);
  EXPECT_EQ(marks[1].recordTime, 100u);

  // The timeline walks the whole file and leaves reading where it stood.
  PGFiles r;
  ASSERT_TRUE(r.Open(M(path)));
  double v[15], t[15];
  // Stops in the middle of the second batch, so the timeline has an offset inside a chunk to
  // preserve, not just a chunk.
  ASSERT_EQ(r.ReadSamples(v, t, 15), 15);
  std::vector<PGTimeMark> timeMarks;
  std::vector<PGStatus> statuses;
  r.ReadTimeline(&timeMarks, &statuses);
  EXPECT_EQ(timeMarks, marks);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].heartRate, 7000);
  // Two batches of 100 ms were written before the second status.
  EXPECT_EQ(statuses[1].recordTime, 200u);
  EXPECT_EQ(statuses[1].lfCode, 3);
  // The walk has passed the second status with 8000, but the reader has not reached it, so its
  // last status is still the first.
  EXPECT_EQ(r.LastStatus().heartRate, 7000);
  EXPECT_EQ(r.ReadSamples(v, t, 15), 15);
  EXPECT_DOUBLE_EQ(t[0], 0.15);
  r.CloseWithoutSaving();
}

// A property chunk whose entry count or a text length claims more than the
// chunk holds: the entries before the damage are read, no room is made for
// what is not there, and closing leaves the file as it was.
TEST(RecordTest, ADamagedPropertyCountOrLengthKeepsWhatPrecedesIt) {
  TempDir dir;
  const std::string path = dir.File("props.pwv");
  RecordPlan plan;
  plan.seconds = 2;
  ASSERT_TRUE(MakeRecord(path, plan, {{"PatName", "Петров"}, {"PatAge", "40"}}));
  const Bytes intact = FileBytes(path);
  const Chunk last = Chunks(intact).back();
  ASSERT_EQ(last.kind, PGFiles::kProperties);
  const size_t payload = intact.size() - last.payload.size();
  // Count, then per entry: index, key (byte count, UTF-16 text and its 0).
  const size_t firstKey = payload + 4 + 4;
  const size_t secondKey = firstKey + 4 + (7 + 1) * 2 + 4 + (6 + 1) * 2 + 4;
  ASSERT_EQ(intact[firstKey], (7 + 1) * 2);
  ASSERT_EQ(intact[secondKey], (6 + 1) * 2);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    bool ageKept;
  };
  const Case cases[] = {
      {"count 99,999", payload, 99999, true},
      {"count 2^31 - 1", payload, 0x7FFFFFFF, true},
      {"second key 9,000,000 bytes", secondKey, 9000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = intact;
    for (int k = 0; k < 4; ++k) bytes[c.at + static_cast<size_t>(k)] = static_cast<uint8_t>(c.value >> (8 * k));
    WriteBytes(path, bytes);
    {
      PGFiles f;
      ASSERT_TRUE(f.Open(M(path)));
      EXPECT_LE(f.Properties().Count(), static_cast<int32_t>(last.payload.size() / 12));
      EXPECT_EQ(f.Properties().Get(MString("PatName")), MString("Петров"));
      EXPECT_EQ(f.Properties().Has(MString("PatAge"), 0) && f.Properties().Get(MString("PatAge")) == MString("40"),
                c.ageKept);
      EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(FileBytes(path), bytes);
  }
}
