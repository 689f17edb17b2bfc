#include "storage/edf/EdfExport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <edflib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AtomicFile.h"
#include "core/MString.h"
#include "storage/edf/EdfHeader.h"

const char* const kEdfRecordingStarts = "Recording starts";
const char* const kEdfRecordingEnds = "Recording ends";
const char* const kEdfFragmentEnds = "Fragment ends";
const char* const kEdfPause = "Pause";
const char* const kEdfGainPrefix = "Gain ";
const char* const kEdfBeatPrefix = "Beat ";
const char* const kEdfEquipment = "Kavenor";
const char* const kEdfPulseLabel = "Pleth";
const char* const kEdfRateLabel = "HR";
const char* const kEdfPulseDimension = "a.u.";

namespace {

constexpr int kRate = 100;          // pulse-wave samples per data record of 1 s
constexpr double kPeriod = 0.01;
constexpr double kTimeSlack = 1e-6;  // sample times are sums of 0.01 s steps
constexpr long long kEdfUnits = 10000;  // EDFlib's annotation time unit: 100 us
constexpr int kSignals = 2;         // the pulse wave and the heart rate
constexpr int kRateSamples = 1;     // heart-rate samples per data record
constexpr int kSampleBytes = 2;
constexpr int kHeaderBytes = 256;   // the file's header, and again each signal's
// Bytes an annotation signal takes in every data record, as EDFlib writes it.
constexpr int kAnnotationBytes = 114;

struct Pause {
  double at = 0.0;  // record time of the first sample after it, seconds
  int seconds = 0;
};

struct Segment {
  int64_t first = 0;         // index of its first sample
  int64_t count = 0;
  double recordStart = 0.0;  // record time of its first sample
  double onset = 0.0;        // seconds from the start of the file
  int pauseBefore = 0;       // seconds
};

// Where the wall clock ran on while the record time stood still: at a time mark
// whose wall time lies at least kEdfPauseSeconds further from the previous
// mark's than their record times do. Marks at one record time add up.
std::vector<Pause> FindPauses(const std::vector<PGTimeMark>& marks) {
  std::vector<Pause> pauses;
  for (size_t i = 1; i < marks.size(); ++i) {
    const double wall = static_cast<double>(marks[i].wallTime) - static_cast<double>(marks[i - 1].wallTime);
    const double rec = (static_cast<double>(marks[i].recordTime) - static_cast<double>(marks[i - 1].recordTime)) / 1000.0;
    const double gap = wall - rec;
    if (!(gap >= kEdfPauseSeconds) || rec < 0) continue;
    const double at = marks[i].recordTime / 1000.0;
    const int seconds = static_cast<int>(std::lround(gap));
    if (!pauses.empty() && pauses.back().at == at) pauses.back().seconds += seconds;
    else pauses.push_back({at, seconds});
  }
  return pauses;
}

// "+12.34" for a time in whole hundredths of a second.
std::string OnsetText(double seconds) {
  const long long cs = std::llround(seconds * 100.0);
  char text[40];
  if (cs % 100 == 0) std::snprintf(text, sizeof text, "+%lld", cs / 100);
  else if (cs % 10 == 0) std::snprintf(text, sizeof text, "+%lld.%lld", cs / 100, (cs % 100) / 10);
  else std::snprintf(text, sizeof text, "+%lld.%02lld", cs / 100, cs % 100);
  return text;
}

// The header of a file just written, read back through its descriptor. False
// when it cannot be read (`why` untouched) or does not parse (`why` says how).
bool ReadBackHeader(int fd, EdfHeader* h, Failure* why) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  std::vector<uint8_t> head(std::min<size_t>(static_cast<size_t>(st.st_size), 256 * (kEdfMaxSignals + 1)));
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
  return ParseEdfHeader(head.data(), head.size(), static_cast<uint64_t>(st.st_size), h, why);
}

// EDFlib writes only continuous files. A discontinuous one is the same file
// with "EDF+D" in its header and, in each data record, the time-keeping
// annotation giving the record's own onset instead of its index.
bool MakeDiscontinuous(const std::string& path, const std::vector<double>& onsets, Failure* why) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return Fail(why, "cannot reopen the file: " + std::string(std::strerror(error)), error);
  }
  EdfHeader h;
  bool ok = ReadBackHeader(fd, &h, why);
  const EdfSignalHeader* notes = nullptr;
  for (const EdfSignalHeader& s : h.signals)
    if (s.annotations && notes == nullptr) notes = &s;
  if (ok && (notes == nullptr || h.records != static_cast<int64_t>(onsets.size()))) {
    ok = Fail(why, "the written file does not have the expected layout");
  }
  if (ok) ok = ::pwrite(fd, "EDF+D", 5, 192) == 5;
  std::vector<uint8_t> area(ok ? static_cast<size_t>(notes->samplesPerRecord) * 2 : 0);
  for (int64_t k = 0; ok && k < h.records; ++k) {
    const off_t at = static_cast<off_t>(h.headerBytes + k * h.recordBytes + notes->offsetInRecord);
    if (::pread(fd, area.data(), area.size(), at) != static_cast<ssize_t>(area.size())) {
      ok = false;
      break;
    }
    // The first TAL is "+<index>" 0x14 0x14 0x00.
    size_t end = 0;
    while (end + 2 < area.size() && !(area[end] == 0x14 && area[end + 1] == 0x14 && area[end + 2] == 0)) ++end;
    size_t used = area.size();
    while (used > 0 && area[used - 1] == 0) --used;
    if (end + 2 >= area.size() || area[0] != '+') {
      ok = Fail(why, "a data record lacks its time-keeping annotation");
      break;
    }
    std::string fresh = OnsetText(onsets[static_cast<size_t>(k)]) + "\x14\x14";
    fresh.push_back('\0');
    const size_t restStart = end + 3;
    const size_t rest = used > restStart ? used - restStart : 0;
    if (fresh.size() + rest > area.size()) {
      ok = Fail(why, "no room for the onset of a data record");
      break;
    }
    std::vector<uint8_t> out(area.size(), 0);
    std::memcpy(out.data(), fresh.data(), fresh.size());
    if (rest > 0) std::memcpy(out.data() + fresh.size(), area.data() + restStart, rest);
    ok = ::pwrite(fd, out.data(), out.size(), at) == static_cast<ssize_t>(out.size());
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok && why->message.IsEmpty()) Fail(why, "rewriting the file failed");
  return ok;
}

// EDFlib buffers its output and does not notice every failed write (a full
// disk, a file size limit): the file is checked against its own header, and
// forced to the disk, before it is put in place.
bool CheckWritten(const std::string& path, int64_t records, Failure* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return Fail(why, "cannot reopen the file: " + std::string(std::strerror(error)), error);
  }
  EdfHeader h;
  Failure found;
  bool ok = ReadBackHeader(fd, &h, &found);
  if (ok && h.records != records)
    ok = Fail(&found, "it holds " + std::to_string(h.records) + " data records instead of " + std::to_string(records));
  if (ok && ::fsync(fd) != 0) {
    const int error = errno;
    ok = Fail(&found, std::string(std::strerror(error)), error);
  }
  ::close(fd);
  if (!ok)
    Fail(why,
         found.message.IsEmpty() ? std::string("the file could not be read back")
                                 : "the file came out incomplete: " + found.Text(),
         found.error);
  return ok;
}

// A header number that EDFlib's 8-character formatting keeps as written: it
// cuts digits off rather than rounding, so 3.2767 would become 3.276699.
double HeaderNumber(double v) { return v + std::copysign(1e-9, v); }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string Property(PGFiles& record, const char* key) {
  const MAssocStrings& p = record.Properties();
  const MString k(key);
  for (int32_t i = 0; i < p.Count(); ++i)
    if (p.Entry(i)->key == k) return p.Entry(i)->value.Utf8();
  return std::string();
}

void Append(std::string* field, const char* name, const std::string& value) {
  const std::string v = EdfAscii(value, true);
  if (v.empty()) return;
  if (!field->empty()) *field += ' ';
  *field += name;
  *field += v;
}

}  // namespace

std::string EdfAscii(const std::string& utf8, bool blanksToUnderscores) {
  static const char* const kLower[] = {"a", "b",  "v",  "g",  "d",    "e",  "zh", "z", "i",  "i", "k",
                                       "l", "m",  "n",  "o",  "p",    "r",  "s",  "t", "u",  "f", "kh",
                                       "ts", "ch", "sh", "shch", "ie", "y",  "",   "e", "iu", "ia"};
  const MString text = MString::FromUtf8(utf8);
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text.At(i);
    std::string piece;
    bool upper = false;
    if (c >= u'а' && c <= u'я') {
      piece = kLower[c - u'а'];
    } else if (c >= u'А' && c <= u'Я') {
      piece = kLower[c - u'А'];
      upper = true;
    } else if (c == u'ё' || c == u'Ё') {
      piece = "e";
      upper = c == u'Ё';
    } else if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      piece = blanksToUnderscores ? "_" : " ";
    } else if (c > 32 && c < 127) {
      piece = std::string(1, static_cast<char>(c));
    } else {
      piece = "_";
    }
    if (upper && !piece.empty()) piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
    out += piece;
  }
  return out;
}

int64_t EdfExport::EstimateBytes(double seconds) {
  const double whole = std::ceil(std::max(seconds, 0.0) - kTimeSlack);
  const int64_t records = std::max<int64_t>(static_cast<int64_t>(whole), 1);
  constexpr int annotationSignals = 1;
  constexpr int64_t header = kHeaderBytes * (1 + kSignals + annotationSignals);
  constexpr int64_t record = kSampleBytes * (kRate + kRateSamples) + kAnnotationBytes * annotationSignals;
  return header + records * record;
}

bool EdfExport::Write(PGFiles& record, const MString& target, const EdfExportSettings& settings,
                      const Progress& progress, EdfExportOutcome* summary, Failure* why) {
  const std::string path = target.Utf8();
  EdfExportOutcome outcome;
  auto fail = [why](const std::string& message, int error = 0) { return Fail(why, message, error); };
  if (!record.IsOpen()) return fail("no record is open");
  if (record.FirstMarkTime() < 0) return fail("the record holds no timed samples");
  if (SameFile(record.Path().Utf8(), path)) return fail("the EDF file would replace the record itself");

  std::vector<PGTimeMark> marks;
  std::vector<PGStatus> statuses;
  record.ReadTimeline(&marks, &statuses);
  for (const PGTimeMark& m : marks)
    if (m.period != 10) return fail("the record is not sampled at 100 per second");
  const std::vector<Pause> pauses = FindPauses(marks);

  // From the first mark that can be read: a damaged first one loses only what
  // lies before the next.
  const double recordStart = record.FirstMarkTime();
  const double start = settings.fragment ? settings.start : recordStart;
  const double end = settings.fragment ? settings.end : INFINITY;
  if (settings.fragment && !(end > start)) return fail("the fragment is empty");

  // The samples, split where the record paused.
  std::vector<short> pulse;
  std::vector<Segment> segments;
  size_t nextPause = 0;
  while (nextPause < pauses.size() && pauses[nextPause].at <= start + kTimeSlack) ++nextPause;
  record.SeekTime(start);
  bool reachedEnd = true;
  {
    constexpr int kBatch = 16384;
    std::vector<double> values(kBatch), times(kBatch);
    // Room for the samples up to the last time mark and a few seconds after it.
    const double last = std::min(end, std::max(record.EndTime(), start) + 60.0);
    pulse.reserve(static_cast<size_t>(std::max(last - start, 0.0) * kRate) + 1000);
    double nextPauseAt = nextPause < pauses.size() ? pauses[nextPause].at - kTimeSlack : INFINITY;
    bool done = false;
    while (!done) {
      const int n = record.ReadSamples(values.data(), times.data(), kBatch);
      if (n <= 0) break;
      for (int i = 0; i < n; ++i) {
        const double t = times[static_cast<size_t>(i)];
        if (t < start - kTimeSlack) continue;
        if (t >= end - kTimeSlack) {
          done = true;
          reachedEnd = false;
          break;
        }
        if (segments.empty() || t >= nextPauseAt) {
          int pause = 0;
          while (nextPause < pauses.size() && pauses[nextPause].at <= t + kTimeSlack)
            pause += pauses[nextPause++].seconds;
          nextPauseAt = nextPause < pauses.size() ? pauses[nextPause].at - kTimeSlack : INFINITY;
          if (segments.empty() || pause > 0) {
            Segment s;
            s.first = static_cast<int64_t>(pulse.size());
            s.recordStart = t;
            s.pauseBefore = segments.empty() ? 0 : pause;
            segments.push_back(s);
          }
        }
        // Stored values were whole units of 1/10,000: scaled back they are exact.
        const double units = std::nearbyint(values[static_cast<size_t>(i)] * PGFiles::kScale);
        pulse.push_back(static_cast<short>(std::clamp(units, -32768.0, 32767.0)));
      }
    }
    for (size_t g = 0; g < segments.size(); ++g)
      segments[g].count = (g + 1 < segments.size() ? segments[g + 1].first : static_cast<int64_t>(pulse.size())) -
                          segments[g].first;
  }
  if (pulse.empty()) return fail("the fragment holds no samples");
  if (progress) progress(0);

  // Onsets: each stretch follows the previous one and its pause.
  std::vector<double> recordOnsets;  // per data record
  for (size_t g = 0; g < segments.size(); ++g) {
    Segment& s = segments[g];
    if (g > 0) {
      const Segment& p = segments[g - 1];
      s.onset = p.onset + static_cast<double>(p.count) / kRate + s.pauseBefore;
    }
    const int64_t records = (s.count + kRate - 1) / kRate;
    for (int64_t m = 0; m < records; ++m) recordOnsets.push_back(s.onset + static_cast<double>(m));
  }
  outcome.samples = static_cast<int64_t>(pulse.size());
  outcome.discontinuous = segments.size() > 1 && settings.layout == EdfLayout::kDiscontinuous;
  // Continuous: each stretch at its onset, counted in samples from the start
  // of the file; the pauses, whole seconds, in between filled.
  std::vector<int64_t> positions;
  if (!outcome.discontinuous) {
    int64_t at = 0;
    for (size_t g = 0; g < segments.size(); ++g) {
      if (g > 0) at += segments[g - 1].count + static_cast<int64_t>(segments[g].pauseBefore) * kRate;
      positions.push_back(at);
    }
    const int64_t total = positions.back() + segments.back().count;
    outcome.filled = total - outcome.samples;
    if (outcome.filled > kEdfMaxFilledSeconds * kRate)
      return fail("the record pauses for " + std::to_string(outcome.filled / kRate / 3600) +
                  " h in all, too long to fill in a continuous file; the discontinuous layout (EDF+D) keeps it");
    recordOnsets.clear();
    for (int64_t m = 0; m < (total + kRate - 1) / kRate; ++m) recordOnsets.push_back(static_cast<double>(m));
  }
  outcome.dataRecords = static_cast<int64_t>(recordOnsets.size());
  outcome.pauses = static_cast<int>(segments.size()) - 1;

  // Wall-clock start of the file: the recording's start plus the record time
  // and the pauses up to the first sample.
  // "RecordStartT" is the wall time at record time 0; without it the first
  // time mark's wall time stands for its own record time.
  int64_t wallStart = 0;
  double origin = 0.0;
  {
    const MString startValue = MString::FromUtf8(Property(record, "RecordStartT"));
    wallStart = startValue.IsInteger(false) ? startValue.ToInt64() : 0;
    if (wallStart <= 0 && !marks.empty()) {
      wallStart = marks.front().wallTime;
      origin = marks.front().recordTime / 1000.0;
    }
  }
  double before = segments.front().recordStart - origin;
  for (const Pause& p : pauses)
    if (p.at > origin + kTimeSlack && p.at <= segments.front().recordStart + kTimeSlack) before += p.seconds;
  const double fileStart = static_cast<double>(wallStart) + before;
  const time_t whole = static_cast<time_t>(std::floor(fileStart));
  const int subsecond = static_cast<int>(std::llround((fileStart - std::floor(fileStart)) * 1e7));
  std::tm local {};
  localtime_r(&whole, &local);
  const bool dateInRange = local.tm_year + 1900 >= 1985 && local.tm_year + 1900 <= 2084;

  // Annotations, in time order.
  struct Note {
    double onset;
    double duration;
    std::string text;
  };
  std::vector<Note> notes;
  if (segments.front().recordStart <= recordStart + kTimeSlack) notes.push_back({0.0, -1.0, kEdfRecordingStarts});
  for (size_t g = 1; g < segments.size(); ++g) {
    const Segment& p = segments[g - 1];
    notes.push_back({p.onset + static_cast<double>(p.count) / kRate, static_cast<double>(segments[g].pauseBefore),
                     kEdfPause});
  }
  auto onsetOf = [&segments](double t) {
    size_t g = 0;
    while (g + 1 < segments.size() && segments[g + 1].recordStart <= t + kTimeSlack) ++g;
    return segments[g].onset + std::max(t - segments[g].recordStart, 0.0);
  };
  const double dataStart = segments.front().recordStart;
  const double dataEnd = segments.back().recordStart + static_cast<double>(segments.back().count) * kPeriod;
  {
    // The settings in force at the first status entry of the data, then every
    // change.
    bool have = false;
    bool noted = false;
    PGStatus last;
    for (const PGStatus& s : statuses) {
      const double t = s.recordTime / 1000.0;
      const bool inside = t >= dataStart - kTimeSlack && t < dataEnd - kTimeSlack;
      const bool changed = !have || s.lfCode != last.lfCode;
      if (inside && (changed || !noted)) {
        noted = true;
        char text[64];
        std::snprintf(text, sizeof text, "%sLFamp=%d HFamp=%d", kEdfGainPrefix, 255 - s.lfCode, s.hfAmp);
        notes.push_back({onsetOf(t), -1.0, text});
      }
      last = s;
      have = true;
    }
  }
  for (const EdfBeatMark& b : settings.beats) {
    if (!(b.time >= dataStart - kTimeSlack && b.time < dataEnd - kTimeSlack)) continue;
    notes.push_back({onsetOf(b.time), -1.0, b.text});
    ++outcome.beatAnnotations;
  }
  const Segment& tail = segments.back();
  notes.push_back({tail.onset + static_cast<double>(tail.count) / kRate, -1.0,
                   reachedEnd ? kEdfRecordingEnds : kEdfFragmentEnds});
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.onset < b.onset; });
  outcome.annotations = static_cast<int>(notes.size());

  // Written beside the destination, put in its place when complete. EDFlib
  // opens the temporary by name; the object keeps it held until the rename.
  MAtomicFile file;
  Failure system;
  if (!file.Open(target, &system)) return fail("cannot create " + path + ": " + system.Text(), system.error);
  const std::string temp = file.TemporaryName();
  auto discard = [&file, &fail](const std::string& message, int error = 0) {
    file.Discard();
    return fail(message, error);
  };
  const int h = edfopen_file_writeonly(temp.c_str(), EDFLIB_FILETYPE_EDFPLUS, kSignals);
  if (h < 0) return discard("cannot create " + path + " (EDFlib error " + std::to_string(h) + ")");
  bool ok = true;
  ok = ok && edf_set_samplefrequency(h, 0, kRate) == 0 && edf_set_samplefrequency(h, 1, kRateSamples) == 0;
  ok = ok && edf_set_label(h, 0, kEdfPulseLabel) == 0 && edf_set_label(h, 1, kEdfRateLabel) == 0;
  ok = ok && edf_set_transducer(h, 0, "PPG finger sensor") == 0;
  ok = ok && edf_set_physical_dimension(h, 0, kEdfPulseDimension) == 0 && edf_set_physical_dimension(h, 1, "bpm") == 0;
  // Digital values are the stored ones: pulse wave in 1/10,000 of the signal
  // unit, heart rate in 1/100 beat per minute.
  ok = ok && edf_set_digital_minimum(h, 0, -32768) == 0 && edf_set_digital_maximum(h, 0, 32767) == 0;
  ok = ok && edf_set_physical_minimum(h, 0, HeaderNumber(-3.2768)) == 0 &&
       edf_set_physical_maximum(h, 0, HeaderNumber(3.2767)) == 0;
  ok = ok && edf_set_digital_minimum(h, 1, 0) == 0 && edf_set_digital_maximum(h, 1, 32767) == 0;
  ok = ok && edf_set_physical_minimum(h, 1, 0.0) == 0 && edf_set_physical_maximum(h, 1, HeaderNumber(327.67)) == 0;
  if (dateInRange) {
    ok = ok && edf_set_startdatetime(h, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                     local.tm_min, std::min(local.tm_sec, 59)) == 0;
    ok = ok && edf_set_subsecond_starttime(h, subsecond) == 0;
  } else {
    ok = ok && edf_set_startdatetime(h, 1985, 1, 1, 0, 0, 0) == 0;
  }
  const std::string name = EdfAscii(Property(record, "PatName"), true);
  if (!name.empty()) ok = ok && edf_set_patientname(h, name.c_str()) == 0;
  std::string patient, recording;
  Append(&patient, "Age=", Property(record, "PatAge"));
  Append(&patient, "Height_cm=", Property(record, "PatHeight"));
  Append(&patient, "Weight_kg=", Property(record, "PatWeight"));
  Append(&recording, "BP=", Property(record, "PatPressure"));
  Append(&recording, "Notes=", Property(record, "PatNotice"));
  if (!patient.empty()) ok = ok && edf_set_patient_additional(h, patient.c_str()) == 0;
  if (!recording.empty()) ok = ok && edf_set_recording_additional(h, recording.c_str()) == 0;
  ok = ok && edf_set_equipment(h, kEdfEquipment) == 0;
  // One annotation fits in each data record of each annotation signal.
  const int64_t perRecord = (static_cast<int64_t>(notes.size()) + outcome.dataRecords - 1) / outcome.dataRecords;
  if (perRecord > 64) {
    edfclose_file(h);
    return discard("too many annotations for the length of the fragment");
  }
  ok = ok && edf_set_number_of_annotation_signals(h, static_cast<int>(std::max<int64_t>(perRecord, 1))) == 0;
  if (!ok) {
    edfclose_file(h);
    return discard("EDFlib refused the header");
  }

  // The data records: 100 pulse-wave samples and the heart rate at the
  // record's start; in EDF+D a stretch's last one filled up with its last
  // value.
  short block[kRate + 1];  // the pulse wave, then the heart rate
  size_t status = 0;
  int heldRate = 0;
  int64_t written = 0;
  int shown = 0;
  const auto rateAt = [&](double recordTime) {
    const int64_t ms = std::llround(recordTime * 1000.0);
    while (status < statuses.size() && static_cast<int64_t>(statuses[status].recordTime) <= ms)
      heldRate = std::min<int>(statuses[status++].heartRate, 32767);
    return static_cast<short>(heldRate);
  };
  const auto shownProgress = [&] {
    const int percent = static_cast<int>(written * 99 / outcome.samples);
    if (progress && percent >= shown + 10) {
      shown = percent;
      progress(percent);
    }
  };
  if (outcome.discontinuous) {
    for (const Segment& s : segments) {
      for (int64_t a = 0; ok && a < s.count; a += kRate) {
        const int64_t n = std::min<int64_t>(kRate, s.count - a);
        std::memcpy(block, pulse.data() + s.first + a, static_cast<size_t>(n) * sizeof(short));
        for (int64_t i = n; i < kRate; ++i) block[i] = block[n - 1];
        block[kRate] = rateAt(s.recordStart + static_cast<double>(a) * kPeriod);
        ok = edf_blockwrite_digital_short_samples(h, block) == 0;
        written += n;
        shownProgress();
      }
    }
  } else {
    // Zero, the middle of the scale, with no heart rate, where the record
    // paused: flat and plainly no measurement; the last data record filled up
    // with the last value.
    size_t g = 0;
    for (int64_t r = 0; ok && r < outcome.dataRecords; ++r) {
      block[kRate] = 0;
      for (int i = 0; i < kRate; ++i) {
        const int64_t at = r * kRate + i;
        while (g + 1 < segments.size() && at >= positions[g + 1]) ++g;
        const Segment& s = segments[g];
        const int64_t k = at - positions[g];
        short value = 0;
        if (k < s.count) {
          value = pulse[static_cast<size_t>(s.first + k)];
          ++written;
          if (i == 0) block[kRate] = rateAt(s.recordStart + static_cast<double>(k) * kPeriod);
        } else if (g + 1 == segments.size()) {
          value = i > 0 ? block[i - 1] : pulse.back();
        }
        block[i] = value;
      }
      ok = edf_blockwrite_digital_short_samples(h, block) == 0;
      shownProgress();
    }
  }
  for (const Note& n : notes) {
    const long long duration = n.duration < 0 ? -1 : std::llround(n.duration * kEdfUnits);
    if (edfwrite_annotation_utf8(h, std::llround(n.onset * kEdfUnits), duration, n.text.c_str()) != 0) ok = false;
  }
  if (edfclose_file(h) != 0) ok = false;
  if (!ok) return discard("writing " + path + " failed");
  {
    Failure written;
    if (!CheckWritten(temp, outcome.dataRecords, &written))
      return discard("writing " + path + " failed: " + written.Text(), written.error);
  }
  if (outcome.discontinuous) {
    Failure rewritten;
    if (!MakeDiscontinuous(temp, recordOnsets, &rewritten))
      return discard("writing " + path + " failed: " + rewritten.Text(), rewritten.error);
  }
  if (!file.Commit(&system)) return fail("cannot replace " + path + ": " + system.Text(), system.error);
  if (progress) progress(100);
  if (summary != nullptr) *summary = outcome;
  return true;
}
