// Beat extraction in the background: the same intervals as on the program's
// record object, progress that only grows, cancellation that leaves nothing,
// and a file that cannot be opened.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/BeatExtractionJob.h"
#include "analysis/PulseWaveGenerator.h"
#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

namespace {

struct Record {
  recfixture::TempDir dir;
  std::string path = dir.File("beats.pwv");
  explicit Record(double seconds) {
    PulseWaveSettings s;
    s.amplitude = 1.2;
    const PulseWave wave = PulseWaveGenerator::Make(s, seconds + 1.0);
    recfixture::RecordPlan plan;
    plan.seconds = seconds;
    plan.signal = [wave](int64_t k) { return wave.values[static_cast<size_t>(k)]; };
    plan.rate = [](double) { return 75.0; };
    EXPECT_TRUE(recfixture::MakeRecord(path, plan));
  }
};

bool Same(const IntervalRecord& a, const IntervalRecord& b) {
  return a.time == b.time && a.rate == b.rate && a.interval == b.interval;
}

}  // namespace

TEST(BeatExtractionJob, GivesTheIntervalsOfTheRecordObject) {
  Record rec(300.0);
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(rec.path)));
  VariabilityInfo direct;
  ASSERT_TRUE(direct.ExtractBeats(file));  // the defaults: pulse, corrected
  ASSERT_GT(direct.Count(), 300);

  BeatExtractionJob job;
  ASSERT_TRUE(job.Start(MString::FromUtf8(rec.path)));
  VariabilityInfo taken;
  taken.AddInterval();  // replaced
  ASSERT_TRUE(job.Take(taken));
  EXPECT_TRUE(job.Done());
  EXPECT_EQ(job.Progress(), 1.0);
  ASSERT_EQ(taken.Count(), direct.Count());
  for (int i = 0; i < direct.Count(); ++i) ASSERT_TRUE(Same(taken.IntervalAt(i), direct.IntervalAt(i))) << i;
}

TEST(ExtractBeats, ReportsGrowingProgressAndStopsWhenAsked) {
  Record rec(300.0);
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(rec.path)));
  VariabilityInfo info;
  std::vector<double> seen;
  ASSERT_TRUE(info.ExtractBeats(file, BeatSource::Rate, CorrectionMode::None, [&seen](double done) {
    seen.push_back(done);
    return true;
  }));
  ASSERT_GT(seen.size(), 20u);
  EXPECT_LT(seen.front(), 0.01);
  EXPECT_GT(seen.back(), 0.95);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);

  int calls = 0;
  EXPECT_FALSE(
      info.ExtractBeats(file, BeatSource::Rate, CorrectionMode::None, [&calls](double) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(info.Count(), 0);
}

TEST(BeatExtractionJob, CancelledOrUnopenableGivesNothing) {
  Record rec(120.0);
  BeatExtractionJob job;
  ASSERT_TRUE(job.Start(MString::FromUtf8(rec.path)));
  job.Cancel();
  VariabilityInfo info;
  EXPECT_FALSE(job.Take(info));
  EXPECT_EQ(info.Count(), 0);

  EXPECT_FALSE(job.Start(MString::FromUtf8(rec.dir.File("missing.pwv"))));
  EXPECT_FALSE(job.Start(MString()));
  EXPECT_FALSE(job.Take(info));

  // A job can run again after a cancelled one.
  ASSERT_TRUE(job.Start(MString::FromUtf8(rec.path)));
  EXPECT_TRUE(job.Take(info));
  EXPECT_GT(info.Count(), 100);
}
