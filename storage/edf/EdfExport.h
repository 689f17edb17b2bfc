// EDF+ export of a record or of a fragment of it, written through EDFlib: the
// signal "Pleth" (the stored samples as they are, 100 per second, physical
// dimension "a.u.", the signal unit), the signal "HR" (the stored heart rate at
// 1 Hz, the latest status entry held), and annotations for the start of the
// recording, its pauses, each change of the pulse-wave gain, the end of the
// data and, when asked, the beats the caller lists.
//
// A record with pauses (gaps between the wall-clock time of its time marks and
// its record time) is by default written as one continuous EDF+C file in
// which each pause is filled with zeros (heart rate 0) and spanned by a
// "Pause" annotation with its duration: every sample then stands at its true
// time even in a reader that knows nothing of EDF+D or of annotations, as
// EDFbrowser (which refuses EDF+D) and MNE (which reads EDF+D records one
// after another) are. One file, unlike a file per stretch, keeps a pipe and
// a script's "one record, one file". The discontinuous layout writes EDF+D
// instead: no filler, for readers that honour the data records' onsets.
//
// Reads through the record object, moving its read position; one thread, like
// the record. The file replaces its destination as a whole (MAtomicFile), so a
// failure leaves no part of it and an older file as it was.
// Failures are false results with the reason in a Failure (core/Failure.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "storage/PGFiles.h"

// A beat to mark in the file: its time on the record clock, seconds, and the
// annotation's text.
struct EdfBeatMark {
  double time = 0.0;
  std::string text;
};

enum class EdfLayout {
  kContinuous,     // EDF+C, pauses filled and annotated
  kDiscontinuous,  // EDF+D when the data pause, else EDF+C
};

struct EdfExportSettings {
  EdfLayout layout = EdfLayout::kContinuous;
  bool fragment = false;  // false: every sample of the record
  double start = 0.0;     // the fragment on the record clock, seconds: samples
  double end = 0.0;       // from start up to (not including) end
  // One annotation each, for those among the written samples; in time order.
  std::vector<EdfBeatMark> beats;
};

// What a finished export wrote.
struct EdfExportOutcome {
  int64_t samples = 0;         // pulse-wave samples written (without padding)
  int64_t dataRecords = 0;     // of one second each
  int64_t filled = 0;          // samples standing for pauses (continuous layout)
  bool discontinuous = false;
  int pauses = 0;
  int annotations = 0;
  int beatAnnotations = 0;  // of them
};

// A pause between two time marks: the wall clock moved on by this many seconds
// more than the record time did (the wall time has whole seconds only).
constexpr double kEdfPauseSeconds = 2.0;

// The longest filler the continuous layout writes, seconds in all: a wall
// clock set forward by months would otherwise make a file of gigabytes of
// zeros. Beyond it the export is refused and the discontinuous layout named.
constexpr int64_t kEdfMaxFilledSeconds = 24 * 3600;

// Annotation texts. The gain annotation reads "Gain LFamp=133 HFamp=120": one
// at the first status entry of the data and one at each change of the
// pulse-wave amplifier (LFamp), which scales the wave; the carrier amplifier
// value it also gives is adjusted by the unit every few seconds and does not
// change the wave's scale, so its changes alone are not annotated.
extern const char* const kEdfRecordingStarts;
extern const char* const kEdfRecordingEnds;
extern const char* const kEdfFragmentEnds;
extern const char* const kEdfPause;
extern const char* const kEdfGainPrefix;
// A beat's annotation is this followed by its status: "Beat normal".
extern const char* const kEdfBeatPrefix;
// The equipment named in the recording field, and the signal labels.
extern const char* const kEdfEquipment;
extern const char* const kEdfPulseLabel;
extern const char* const kEdfRateLabel;
// The physical dimension of the pulse wave: the unit's own scale, no SI unit.
extern const char* const kEdfPulseDimension;

// Text for a header field: Cyrillic transliterated to Latin letters, blanks
// turned into underscores, anything else outside printable ASCII as '_'.
std::string EdfAscii(const std::string& utf8, bool blanksToUnderscores);

class EdfExport {
 public:
  // Gets the share done, 0 ... 100.
  using Progress = std::function<void(int percent)>;
  // Writes the export of the open record in place of `path`; on success
  // *summary (when given) says what was written, and is untouched otherwise.
  static bool Write(PGFiles& record, const MString& path, const EdfExportSettings& settings, const Progress& progress,
                    EdfExportOutcome* summary, Failure* why);

  // Expected size in bytes of the export of a fragment of `seconds` without
  // pauses: the header and one data record per started second, with a single
  // annotation signal (more are added only when a fragment holds more than
  // one annotation per second).
  static int64_t EstimateBytes(double seconds);
};
