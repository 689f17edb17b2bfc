// The contour trend in the background: the windows ComputeContourTrend gives
// on the same samples and beats, read window by window, cancellation and a later start that leave
// nothing of the earlier job, and a file that cannot be opened.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/ContourTrendJob.h"
#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"
#include "support/PulseRecord.h"
#include "support/RecordFixture.h"

namespace {

struct Record {
  recfixture::TempDir dir;
  std::string path = dir.File("trend.pwv");
  PGFiles file;
  VariabilityInfo info;
  explicit Record(double seconds) {
    EXPECT_TRUE(recfixture::MakePulseRecord(path, seconds));
    EXPECT_TRUE(file.Open(MString::FromUtf8(path)));
    EXPECT_TRUE(info.ExtractBeats(file));
  }
  // The samples from..to as the job reads them.
  void Samples(double from, double to, std::vector<double>* times, std::vector<double>* values) {
    ASSERT_TRUE(file.SeekTime(from));
    std::vector<double> t(4096), v(4096);
    for (int32_t got; (got = file.ReadSamples(v.data(), t.data(), 4096)) > 0;) {
      for (int32_t i = 0; i < got; ++i) {
        if (t[i] < from || t[i] > to || (!times->empty() && !(t[i] > times->back()))) continue;
        times->push_back(t[i]);
        values->push_back(v[i]);
      }
      if (t[got - 1] > to) break;
    }
  }
};

}  // namespace

// The job reads the record once and computes each window as soon as it has
// read past its end: the same windows as the whole span's samples give, for a
// span inside the record and one that runs past its end.
TEST(ContourTrendJob, GivesTheWindowsOfTheDirectComputation) {
  Record rec(300.0);
  struct Span {
    double from, to;
    size_t windows;
  } const spans[] = {{10.0, 250.0, 4}, {200.0, 420.0, 4}};
  for (const Span& span : spans) {
    std::vector<double> times, values;
    rec.Samples(span.from, span.to, &times, &values);
    const std::vector<ContourTrendWindow> direct = ComputeContourTrend(times.data(), values.data(), times.size(),
                                                                       rec.info.Beats(), span.from, span.to, 60.0, 170);
    ASSERT_EQ(direct.size(), span.windows);
    ASSERT_TRUE(direct[0].ok);

    ContourTrendJob job;
    ASSERT_TRUE(job.Start(MString::FromUtf8(rec.path), rec.info.Beats(), span.from, span.to, 60.0, 170));
    std::vector<ContourTrendWindow> taken(7);  // replaced
    ASSERT_TRUE(job.Take(taken));
    EXPECT_TRUE(job.Done());
    EXPECT_EQ(job.Progress(), 1.0);
    ASSERT_EQ(taken.size(), direct.size());
    for (size_t k = 0; k < direct.size(); ++k) {
      EXPECT_EQ(taken[k].from, direct[k].from);
      EXPECT_EQ(taken[k].to, direct[k].to);
      EXPECT_EQ(taken[k].ok, direct[k].ok) << k;
      EXPECT_EQ(taken[k].reason, direct[k].reason) << k;
      EXPECT_EQ(taken[k].used, direct[k].used);
      EXPECT_EQ(taken[k].indexes.stiffness.known, direct[k].indexes.stiffness.known);
      EXPECT_EQ(taken[k].indexes.stiffness.value, direct[k].indexes.stiffness.value) << k;
      EXPECT_EQ(taken[k].indexes.ba.value, direct[k].indexes.ba.value) << k;
      EXPECT_EQ(taken[k].times, direct[k].times) << k;
    }
  }
}

TEST(ContourTrendJob, CancelledRestartedOrUnopenableGivesOnlyItsOwn) {
  Record rec(180.0);
  ContourTrendJob job;
  std::vector<ContourTrendWindow> taken;
  ASSERT_TRUE(job.Start(MString::FromUtf8(rec.path), rec.info.Beats(), 0.0, 180.0, 60.0, 170));
  job.Cancel();
  EXPECT_FALSE(job.Take(taken));
  EXPECT_TRUE(taken.empty());

  // A second start replaces the first job: only its one window comes back.
  ASSERT_TRUE(job.Start(MString::FromUtf8(rec.path), rec.info.Beats(), 0.0, 180.0, 60.0, 170));
  ASSERT_TRUE(job.Start(MString::FromUtf8(rec.path), rec.info.Beats(), 60.0, 120.0, 60.0, 170));
  ASSERT_TRUE(job.Take(taken));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].from, 60.0);

  EXPECT_FALSE(job.Start(MString::FromUtf8(rec.dir.File("missing.pwv")), rec.info.Beats(), 0.0, 60.0, 60.0, 170));
  EXPECT_FALSE(job.Start(MString::FromUtf8(rec.path), rec.info.Beats(), 60.0, 60.0, 60.0, 170));
  EXPECT_FALSE(job.Start(MString::FromUtf8(rec.path), rec.info.Beats(), 0.0, 60.0, 0.0, 170));
  EXPECT_FALSE(job.Take(taken));
  EXPECT_TRUE(taken.empty());
}
