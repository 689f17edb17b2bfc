// The user's corrections of a record's beats: beats added, deleted and moved
// by hand, laid over the automatic beat list (analysis/BeatList.h) after its
// correction, so that nothing automatic ever overrides them. The edits are a
// history with undo and redo; their text form is kept in the record as the
// property "BeatEdits" (kPropertyKey), e.g. "a 12.345678;d 20.100000;m
// 30.000000>30.050000", times in seconds on the record clock to the
// microsecond, in the order made. A reader that does not know the key keeps
// it as any other text property. Plain values, one thread, nothing throws;
// Parse is a pure parser (output untouched on failure).
#pragma once

#include <string>
#include <vector>

#include "analysis/BeatList.h"

class MAssocStrings;
class PGFiles;
class VariabilityInfo;

struct BeatEdit {
  enum class Kind { Add, Delete, Move };
  Kind kind = Kind::Add;
  double time = 0.0;  // the beat's fiducial time (Move: where it was)
  double to = 0.0;    // Move only: where the fiducial goes

  bool operator==(const BeatEdit& o) const { return kind == o.kind && time == o.time && to == o.to; }
};

class BeatEdits {
public:
  // The record property holding the text form.
  static const char* const kPropertyKey;
  // An edit names the automatic beat whose fiducial lies nearest its time,
  // within this many seconds: less than half the shortest plausible interval
  // (0.25 s), so it can name no other beat, and wide enough that a detector
  // placing its fiducials a few milliseconds differently still finds it.
  static constexpr double kMatchSeconds = 0.12;
  // Bounds of a stored text: edits (far more than anyone makes by hand in a
  // day's record) and times (more than a month of record clock).
  static constexpr size_t kMaxEdits = 20000;
  static constexpr double kMaxTime = 1e7;

  const std::vector<BeatEdit>& Edits() const { return edits_; }
  bool Empty() const { return edits_.empty(); }
  // A new edit: appended, and the redo history forgotten. A time that is not
  // finite or lies outside 0 ... kMaxTime is refused (false).
  bool Make(const BeatEdit& edit);
  bool CanUndo() const { return !edits_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // False when there is nothing to undo / redo.
  bool Undo();
  bool Redo();
  // Replaces the edits (and forgets the redo history).
  void Reset(std::vector<BeatEdit> edits);

  std::string ToText() const;
  // The text form back: false, and `out` untouched, for anything but a list of
  // well-formed edits (";"-separated, an empty text being no edits) whose times
  // are finite and within 0 ... kMaxTime, at most kMaxEdits of them.
  static bool Parse(const std::string& text, std::vector<BeatEdit>* out);

  // The record's edits from its properties: true and the edits replaced when
  // the property is absent (no edits) or well formed; false (edits empty) when
  // it cannot be read, so that a damaged text applies nothing.
  bool Load(MAssocStrings& properties);
  // The text form into the properties (the key removed when there are no
  // edits); saving them to the file is the caller's (PGFiles::SaveProperties).
  void Store(MAssocStrings& properties) const;

  // The automatic list with the edits applied in their order. An added beat
  // and a moved one get status Edited (quality 1, its peak time = its fiducial
  // time for an added one, shifted with the fiducial for a moved one); a
  // deleted one Deleted. Delete and Move act on the beat (not already deleted)
  // whose fiducial lies nearest, within kMatchSeconds; a Delete that finds none
  // does nothing, a Move that finds none still puts a beat at its target. The
  // interval of every edited beat and of the first kept beat after an edited or
  // deleted one is measured again from the previous kept beat, and is none
  // when an unusable span lies between them or there is no such beat; the
  // other intervals (the correction's) stay.
  BeatList Apply(const BeatList& automatic) const;

  // Beats of a list the user changed (Edited and Deleted) in from ... to.
  static int EditedCount(const BeatList& list, double from, double to);

private:
  std::vector<BeatEdit> edits_;
  std::vector<BeatEdit> redo_;
};

// Where a beat the user adds near `click` goes: the chosen fiducial of the
// nearest pulse of the stored wave (read from `record` around the click): the
// systolic peak, or the steepest point of its upstroke when `fiducial` names a
// slope. The click itself when the wave there shows no pulse (or cannot be
// read). Moves the record's read position.
double SnapToPulse(PGFiles& record, double click, const std::string& fiducial);
// The same on samples already read: `values` at times t0 + i * period.
double SnapToPulse(const double* values, int n, double t0, double period, double click,
                   const std::string& fiducial);

// Lays the edits stored in `properties` over the beats `info` holds (after an
// extraction), through UseBeats. The edits were made on the beats found on
// the pulse wave, so beats from the stored rate are left as they are. The
// number of edits applied; -1 when the stored text cannot be read, and then
// nothing is applied.
int ApplyStoredEdits(MAssocStrings& properties, VariabilityInfo& info);
