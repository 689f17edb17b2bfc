// The user's beat edits: laid over an automatic list, undone and redone, kept
// in the record as text (hostile texts refused whole), kept by a record whose
// writer is killed right after the edit, and an added beat snapped to the
// pulse it was placed on.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/BeatEdits.h"
#include "analysis/PulseWaveGenerator.h"
#include "core/MAssocStrings.h"
#include "storage/MMuxer.h"
#include "storage/PGFiles.h"
#include "storage/stream/MStream.h"
#include "support/PulseRecord.h"
#include "support/TempDir.h"

namespace {

using Kind = BeatEdit::Kind;

// Beats every second from 1 to 10 s, each 1 s after the previous kept one;
// beat 9 ectopic with the correction's interpolated interval.
BeatList Automatic() {
  BeatList list;
  list.fiducial = "systolic peak";
  for (int i = 1; i <= 10; ++i) {
    Beat b;
    b.time = b.fiducialTime = i;
    b.interval = i == 1 ? std::nan("") : 1.0;
    list.beats.push_back(b);
  }
  list.beats[8].status = BeatStatus::Ectopic;
  list.beats[8].interval = 0.97;
  return list;
}

const Beat* At(const BeatList& list, double fiducial) {
  for (const Beat& b : list.beats)
    if (std::fabs(b.fiducialTime - fiducial) < 1e-9) return &b;
  return nullptr;
}

TEST(BeatEditsTest, EditsApplyOverTheCorrectionAndMeasureTheNeighboursAgain) {
  BeatEdits edits;
  ASSERT_TRUE(edits.Make({Kind::Delete, 5.05, 0}));  // within reach of beat 5
  ASSERT_TRUE(edits.Make({Kind::Add, 7.5, 0}));
  ASSERT_TRUE(edits.Make({Kind::Move, 2.98, 3.2}));
  ASSERT_TRUE(edits.Make({Kind::Delete, 9.5, 0}));  // no beat within reach: nothing
  const BeatList out = edits.Apply(Automatic());

  ASSERT_EQ(out.beats.size(), 11u);
  EXPECT_EQ(At(out, 5)->status, BeatStatus::Deleted);
  EXPECT_TRUE(std::isnan(At(out, 5)->interval));
  EXPECT_DOUBLE_EQ(At(out, 6)->interval, 2.0);  // over the deleted beat
  EXPECT_EQ(At(out, 7.5)->status, BeatStatus::Edited);
  EXPECT_DOUBLE_EQ(At(out, 7.5)->interval, 0.5);
  EXPECT_DOUBLE_EQ(At(out, 8)->interval, 0.5);
  EXPECT_EQ(At(out, 3), nullptr);
  EXPECT_EQ(At(out, 3.2)->status, BeatStatus::Edited);
  EXPECT_DOUBLE_EQ(At(out, 3.2)->time, 3.2);
  EXPECT_NEAR(At(out, 3.2)->interval, 1.2, 1e-12);
  EXPECT_NEAR(At(out, 4)->interval, 0.8, 1e-12);
  // What no edit touched keeps the correction's figures.
  EXPECT_EQ(At(out, 9)->status, BeatStatus::Ectopic);
  EXPECT_DOUBLE_EQ(At(out, 9)->interval, 0.97);
  for (size_t i = 1; i < out.beats.size(); ++i) EXPECT_LT(out.beats[i - 1].fiducialTime, out.beats[i].fiducialTime);
  EXPECT_EQ(BeatEdits::EditedCount(out, 0, 100), 3);
  EXPECT_EQ(BeatEdits::EditedCount(out, 6, 100), 1);
}

TEST(BeatEditsTest, NoIntervalAcrossAnUnusableSpanAndDeletedBeatsAreNotDeletedTwice) {
  BeatList automatic = Automatic();
  automatic.spans.push_back({7.1, 7.3, SpanReason::Motion});
  BeatEdits edits;
  edits.Make({Kind::Add, 7.4, 0});
  edits.Make({Kind::Delete, 4.0, 0});
  edits.Make({Kind::Delete, 4.0, 0});  // beat 4 is gone: the nearest other within reach is none
  const BeatList out = edits.Apply(automatic);
  EXPECT_TRUE(std::isnan(At(out, 7.4)->interval));
  EXPECT_NEAR(At(out, 8)->interval, 0.6, 1e-12);
  EXPECT_EQ(At(out, 4)->status, BeatStatus::Deleted);
  EXPECT_EQ(At(out, 3)->status, BeatStatus::Normal);
  EXPECT_EQ(At(out, 5)->status, BeatStatus::Normal);
  EXPECT_DOUBLE_EQ(At(out, 5)->interval, 2.0);
}

TEST(BeatEditsTest, UndoAndRedoWalkTheHistory) {
  BeatEdits edits;
  EXPECT_FALSE(edits.Undo());
  edits.Make({Kind::Add, 1.5, 0});
  edits.Make({Kind::Delete, 2.0, 0});
  edits.Make({Kind::Move, 3.0, 3.1});
  const std::string all = edits.ToText();
  ASSERT_TRUE(edits.Undo());
  ASSERT_TRUE(edits.Undo());
  EXPECT_EQ(edits.ToText(), "a 1.500000");
  EXPECT_EQ(At(edits.Apply(Automatic()), 2)->status, BeatStatus::Normal);
  ASSERT_TRUE(edits.Redo());
  ASSERT_TRUE(edits.Redo());
  EXPECT_FALSE(edits.Redo());
  EXPECT_EQ(edits.ToText(), all);
  ASSERT_TRUE(edits.Undo());
  edits.Make({Kind::Add, 8.5, 0});  // a new edit forgets what could be redone
  EXPECT_FALSE(edits.CanRedo());
  EXPECT_EQ(edits.ToText(), "a 1.500000;d 2.000000;a 8.500000");
  while (edits.Undo()) {
  }
  const BeatList bare = edits.Apply(Automatic());
  EXPECT_EQ(BeatEdits::EditedCount(bare, 0, 100), 0);
  EXPECT_EQ(bare.beats.size(), Automatic().beats.size());
}

TEST(BeatEditsTest, TextFormRoundTrip) {
  BeatEdits edits;
  edits.Make({Kind::Add, 12.345678, 0});
  edits.Make({Kind::Delete, 20.1, 0});
  edits.Make({Kind::Move, 30.0, 30.05});
  edits.Make({Kind::Add, 86399.999999, 0});
  const std::string text = edits.ToText();
  EXPECT_EQ(text, "a 12.345678;d 20.100000;m 30.000000>30.050000;a 86399.999999");
  std::vector<BeatEdit> back;
  ASSERT_TRUE(BeatEdits::Parse(text, &back));
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[2].kind, Kind::Move);
  EXPECT_DOUBLE_EQ(back[2].to, 30.05);
  BeatEdits again;
  again.Reset(back);
  EXPECT_EQ(again.ToText(), text);

  MAssocStrings props;
  edits.Store(props);
  BeatEdits loaded;
  EXPECT_TRUE(loaded.Load(props));
  EXPECT_EQ(loaded.ToText(), text);
  // No edits: no key.
  BeatEdits().Store(props);
  EXPECT_FALSE(props.Has(MString("BeatEdits"), 0));
}

TEST(BeatEditsTest, HostileTextsAreRefusedWhole) {
  std::string many;
  for (size_t i = 0; i <= BeatEdits::kMaxEdits; ++i) many += (i ? ";a " : "a ") + std::to_string(i);
  const struct {
    const char* name;
    std::string text;
    bool ok;
    size_t count;
  } cases[] = {
      {"empty", "", true, 0},
      {"unsorted, kept in the order made", "a 30.5;d 2.0;m 10>9.5", true, 3},
      {"whole seconds", "d 7", true, 1},
      {"garbage", "\x01\xff garbage", false, 0},
      {"unknown kind", "x 1.0", false, 0},
      {"no space", "a1.0", false, 0},
      {"no time", "a ", false, 0},
      {"nan", "a nan", false, 0},
      {"inf", "a inf", false, 0},
      {"negative", "a -1.5", false, 0},
      {"exponent", "a 1e3", false, 0},
      {"beyond a month", "a 20000000", false, 0},
      {"move without target", "m 1.0", false, 0},
      {"move to nan", "m 1.0>nan", false, 0},
      {"trailing separator", "a 1.0;", false, 0},
      {"doubled separator", "a 1.0;;d 2", false, 0},
      {"trailing text", "a 1.0 x", false, 0},
      {"comma decimal", "a 1,5", false, 0},
      {"too many edits", many, false, 0},
      {"huge text", std::string(BeatEdits::kMaxEdits * 40 + 1, 'a'), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BeatEdit> out{{Kind::Add, 99.0, 0}};
    EXPECT_EQ(BeatEdits::Parse(c.text, &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out.size(), c.count);
    } else {
      ASSERT_EQ(out.size(), 1u);  // untouched
      EXPECT_EQ(out[0].time, 99.0);
    }
  }
  // A damaged stored text applies nothing.
  MAssocStrings props;
  props.Get(MString("BeatEdits"), 0) = MString("a 1.0;rubbish");
  BeatEdits edits;
  edits.Make({Kind::Add, 5.0, 0});
  EXPECT_FALSE(edits.Load(props));
  EXPECT_TRUE(edits.Empty());
  // Nor can one be made.
  EXPECT_FALSE(edits.Make({Kind::Add, std::nan(""), 0}));
  EXPECT_FALSE(edits.Make({Kind::Move, 1.0, -2.0}));
}

using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A reader that knows the container and the property store but nothing of
// beat edits: the last property chunk's keys and the samples a forward walk
// finds.
struct PlainRead {
  int samples = 0;
  std::string patName;
  bool hasEdits = false;
};

PlainRead ReadPlainly(const std::string& path) {
  const Bytes bytes = FileBytes(path);
  MStream s;
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MMuxer m;
  m.SetStream(&s);
  PlainRead out;
  Bytes lastProperties;
  for (auto c = m.SeekTo(0); c; c = m.Next()) {
    Bytes payload(static_cast<size_t>(c->payloadSize));
    if (c->payloadSize > 0) m.ReadPayload(payload.data(), 0, -1);
    if (c->kind == PGFiles::kSamples) out.samples += c->payloadSize / 2;
    if (c->kind == PGFiles::kProperties) lastProperties = payload;
  }
  MStream ps;
  if (!lastProperties.empty()) ps.Write(lastProperties.data(), static_cast<uint32_t>(lastProperties.size()));
  ps.Seek(0);
  MAssocStrings props;
  if (props.Read(ps)) {
    out.patName = props.Get(MString("PatName")).Utf8();
    out.hasEdits = props.Has(MString("BeatEdits"), 0);
  }
  return out;
}

TEST(BeatEditsTest, AnEditedRecordStaysReadableByAReaderThatDoesNotKnowTheKey) {
  recfixture::TempDir dir;
  const std::string path = dir.File("edited.pwv");
  recfixture::PulseRecordPlan plan;
  plan.seconds = 20;
  plan.properties = {{"PatName", "Иванов"}};
  ASSERT_TRUE(recfixture::MakePulseRecord(path, plan));
  const PlainRead before = ReadPlainly(path);
  ASSERT_GT(before.samples, 1900);

  PGFiles record;
  ASSERT_TRUE(record.Open(MString::FromUtf8(path)));
  BeatEdits edits;
  ASSERT_TRUE(edits.Load(record.Properties()));
  edits.Make({Kind::Add, 4.25, 0});
  edits.Store(record.Properties());
  ASSERT_TRUE(record.SaveProperties());
  edits.Make({Kind::Delete, 6.0, 0});
  edits.Store(record.Properties());
  ASSERT_TRUE(record.SaveProperties());
  record.Close();

  const PlainRead after = ReadPlainly(path);
  EXPECT_EQ(after.samples, before.samples);
  EXPECT_EQ(after.patName, "Иванов");
  EXPECT_TRUE(after.hasEdits);
  ASSERT_TRUE(record.Open(MString::FromUtf8(path)));
  BeatEdits reopened;
  ASSERT_TRUE(reopened.Load(record.Properties()));
  EXPECT_EQ(reopened.ToText(), "a 4.250000;d 6.000000");
  record.CloseWithoutSaving();
}

TEST(BeatEditsTest, AnEditSurvivesTheProgramKilledRightAfterIt) {
  recfixture::TempDir dir;
  const std::string path = dir.File("killed.pwv");
  recfixture::PulseRecordPlan plan;
  plan.seconds = 10;
  ASSERT_TRUE(recfixture::MakePulseRecord(path, plan));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    PGFiles record;
    if (!record.Open(MString::FromUtf8(path))) ::_exit(3);
    BeatEdits edits;
    edits.Load(record.Properties());
    edits.Make({Kind::Move, 2.0, 2.125});
    edits.Store(record.Properties());
    if (!record.SaveProperties()) ::_exit(4);
    const char done = 1;
    if (::write(fds[1], &done, 1) != 1) ::_exit(5);
    for (;;) ::pause();  // the record stays open, unclosed, until the kill
  }
  ::close(fds[1]);
  char done = 0;
  ASSERT_EQ(::read(fds[0], &done, 1), 1);
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  PGFiles record;
  ASSERT_TRUE(record.Open(MString::FromUtf8(path)));
  BeatEdits edits;
  ASSERT_TRUE(edits.Load(record.Properties()));
  EXPECT_EQ(edits.ToText(), "m 2.000000>2.125000");
  record.CloseWithoutSaving();
}

TEST(BeatEditsTest, AnAddedBeatSnapsToThePulseItWasPlacedOn) {
  PulseWaveSettings settings;
  settings.meanRate = 70;
  settings.amplitude = 1.2;
  settings.seed = 11;
  const PulseWave wave = PulseWaveGenerator::Make(settings, 30.0);
  const double period = 0.01;
  int checked = 0;
  for (const PulseBeat& b : wave.beats) {
    if (b.peak < 3 || b.peak > 27) continue;
    // Anywhere on the upstroke or just past the peak.
    for (const double click : {b.peak - 0.12, b.peak, b.peak + 0.1}) {
      const int from = static_cast<int>((click - 1.2) / period);
      const int n = 240;
      const double snapped =
          SnapToPulse(wave.values.data() + from, n, from * period, period, click, "systolic peak");
      EXPECT_NEAR(snapped, b.peak, 0.03) << "click " << click;
      const double slope = SnapToPulse(wave.values.data() + from, n, from * period, period, click, "maximum slope");
      EXPECT_GT(slope, b.onset - 0.01);
      EXPECT_LT(slope, b.peak);
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // A flat wave holds no pulse: the click stays.
  const std::vector<double> flat(200, 0.1);
  EXPECT_DOUBLE_EQ(SnapToPulse(flat.data(), 200, 0.0, period, 1.0, "systolic peak"), 1.0);
  const std::vector<double> broken(200, std::nan(""));
  EXPECT_DOUBLE_EQ(SnapToPulse(broken.data(), 200, 0.0, period, 1.0, "systolic peak"), 1.0);
}

}  // namespace
