// Text export of a record fragment: the pulse wave resampled at a chosen
// frequency and the series of beat-to-beat intervals with the variability
// figures, followed by lines naming the source of the intervals, their
// correction, the fiducial point and the beats of the fragment by status; intervals
// in milliseconds to the microsecond. A UTF-8 text (no byte-order mark) with CR LF line ends. Holds no
// state between exports; the dialog keeps the settings. Reads through the
// record object, moving its read position. One thread, like the record.
// Failures are false results with the reason in a Failure (core/Failure.h):
// the file cannot be created (kCannotCreateText), or a write failed
// (kWriteFailedText), with the errno. The file is replaced as a whole
// (MAtomicFile): after a failure the previous file is as it was and no part of
// the export is left.
#pragma once

#include <cstdint>
#include <functional>

#include "analysis/StandardHrv.h"
#include "analysis/VariabilityInfo.h"
#include "core/Failure.h"
#include "core/MString.h"

class PGFiles;

struct TextExportSettings {
  double start = 0.0;     // fragment on the record clock, seconds
  double end = 0.0;
  int frequency = 100;    // output values per second, 10 ... 2000
  MString delimiter = MString(u" ");  // written after every value, as it stands
  bool pulse = true;      // the resampled pulse wave
  bool intervals = true;  // the intervals and the variability figures
  BeatSource beats = BeatSource::Pulse;  // where the intervals come from
  CorrectionMode correction = CorrectionMode::Auto;
  // The standard figures of the exported intervals (analysis/StandardHrv.h),
  // after the lines about the beats: off unless asked for, so that a file
  // another program reads keeps its layout.
  bool standard = false;
  StandardHrvSettings standardSettings = StandardHrvSettings::For(HrvPreset::TaskForce);
};

class TextExport {
public:
  // Gets the share done after each block of values; 100 only once the file is
  // in place.
  using Progress = std::function<void(int percent)>;

  static constexpr int kMinFrequency = 10;
  static constexpr int kMaxFrequency = 2000;
  static constexpr int kDefaultFrequency = 100;
  static constexpr int kFrequencyDigits = 4;
  static constexpr int kDelimiterChars = 4;
  // Output values per block: one block of samples is held at a time.
  static constexpr int kBlockValues = 5000;
  // Estimates above this many bytes are shown as a warning.
  static constexpr int64_t kLargeFile = 1000000;

  // The two reasons of a failed export, as the dialog shows them.
  static const char16_t* const kCannotCreateText;
  static const char16_t* const kWriteFailedText;

  // The frequency limited to 10 ... 2000.
  static int LimitFrequency(int hz);
  // The frequency edit's rule: a whole number (0x hex too) is taken and
  // limited; any other text leaves `current`.
  static int FrequencyFromText(const MString& text, int current);
  // The delimiter of the edit's text: each 'n' stands for a line break (CR LF),
  // every other character for itself; an empty text is one space.
  static MString DelimiterFromText(const MString& text);
  // Moving a fragment bar: a start after the end moves the end to start + 5 s,
  // at most to the record's end.
  static void FollowStart(double start, double* end, double recordEnd);
  // Expected size in bytes of an export of `seconds` with a delimiter of
  // `delimiterChars` characters.
  static int64_t EstimateBytes(double seconds, int frequency, int delimiterChars, bool pulse, bool intervals);

  // Number of values a pulse export of the fragment writes: the blocks of the
  // fragment, each on a grid of 1 / frequency from its own start.
  static int64_t PulseValueCount(double start, double end, int frequency);

  // Writes the export of the open record and puts it in place of `path`.
  static bool Write(PGFiles& record, const MString& path, const TextExportSettings& settings,
                    const Progress& progress = Progress(), Failure* why = nullptr);
};
