#include "storage/edf/EdfImport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/PGFiles.h"
#include "storage/edf/EdfExport.h"

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can be.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Searches label and transducer as one lower-case text; the blank between them keeps a match from
// running across the two fields.
bool SaysPulse(const EdfSignalHeader& s) {
  const std::string text = Lower(s.label) + " " + Lower(s.transducer);
  return text.find("pleth") != std::string::npos || text.find("ppg") != std::string::npos ||
         text.find("pulse") != std::string::npos;
}

std::string SignalList(const EdfHeader& h) {
  std::string list;
  for (const EdfSignalHeader& s : h.signals) {
    if (s.annotations) continue;
    if (!list.empty()) list += ", ";
    list += "'" + s.label + "'";
  }
  return list;
}

bool ChooseSignal(const EdfHeader& h, const std::string& label, size_t* chosen, Failure* why) {
  bool any = false;
  for (const EdfSignalHeader& s : h.signals) any = any || !s.annotations;
  if (!any) return Fail(why, "the file holds no signal, only annotations");
  if (!label.empty()) {
    for (size_t i = 0; i < h.signals.size(); ++i) {
      if (h.signals[i].annotations || Lower(h.signals[i].label) != Lower(label)) continue;
      if (h.Rate(i) < kEdfMinPulseRate)
        return Fail(why, "signal '" + h.signals[i].label + "' has " + std::to_string(h.Rate(i)) +
                             " samples per second, too few for a pulse wave");
      *chosen = i;
      return true;
    }
    return Fail(why, "no signal labelled '" + label + "' (signals: " + SignalList(h) + ")");
  }
  std::vector<size_t> found;
  for (size_t i = 0; i < h.signals.size(); ++i)
    if (!h.signals[i].annotations && SaysPulse(h.signals[i]) && h.Rate(i) >= kEdfMinPulseRate) found.push_back(i);
  if (found.size() == 1) {
    *chosen = found.front();
    return true;
  }
  if (found.empty())
    return Fail(why, "no pulse-wave signal (pleth, PPG or pulse at " + std::to_string(int(kEdfMinPulseRate)) +
                         " or more samples per second) among " + SignalList(h) + "; choose one with --signal");
  std::string names;
  for (size_t i : found) names += (names.empty() ? "'" : ", '") + h.signals[i].label + "'";
  return Fail(why, "several pulse-wave signals (" + names + "); choose one with --signal");
}

// Equipment and label alone do not make a file our own: rate and ranges must match too, because
// the digital values are then taken as stored samples. The ranges give 0.0001 physical units per
// digital step (-32768 is -3.2768), and 100 samples per second is the 0.01 s period WriteEdfRecord
// uses.
bool IsOwn(const EdfHeader& h, size_t signal) {
  const EdfSignalHeader& s = h.signals[signal];
  return h.plus && h.Equipment() == kEdfEquipment && s.label == kEdfPulseLabel &&
         std::fabs(h.Rate(signal) - 100.0) < 1e-9 && s.digitalMin == -32768 && s.digitalMax == 32767 &&
         std::fabs(s.physicalMin + 3.2768) < 1e-9 && std::fabs(s.physicalMax - 3.2767) < 1e-9;
}

// Requires one sample per record and records of one second, so that heartRate[k] belongs to data
// record k. With -1 the heart rates stay empty and WriteEdfRecord writes a rate of 0.
int OwnRateSignal(const EdfHeader& h) {
  for (size_t i = 0; i < h.signals.size(); ++i)
    if (!h.signals[i].annotations && h.signals[i].label == kEdfRateLabel && h.signals[i].samplesPerRecord == 1 &&
        std::fabs(h.recordSeconds - 1.0) < 1e-9)
      return static_cast<int>(i);
  return -1;
}

// Every data record that can be read, straight from the file by the checked
// header: each one whose annotation lists are sound (the first keeping its
// time) and, in EDF+D, that starts where or after the previous one ends. A
// damaged record is left out, and the records after it start a new stretch, so
// the samples around it keep their times. EDF and EDF+C records are timed by
// their place in the file, EDF+D records by their time-keeping annotation.
// False only when not one data record can be read.
bool ReadRecords(int fd, EdfPulse* p, int rateSignal, Failure* why) {
  const EdfHeader& h = p->header;
  const EdfSignalHeader& sig = h.signals[p->signal];
  std::vector<uint8_t> record(static_cast<size_t>(h.recordBytes));
  p->digital.reserve(static_cast<size_t>(sig.samplesPerRecord * h.recordsInFile));
  // EDF+C annotation onsets are taken from the start of the file, which is the
  // time kept by its first data record (usually +0).
  bool knowStart = false;
  double start = 0.0;
  double previousEnd = 0.0;
  int64_t previousRecord = -2;
  int64_t read = 0;
  std::string firstProblem;
  for (int64_t k = 0; k < h.recordsInFile; ++k) {
    const off_t at = static_cast<off_t>(h.headerBytes + k * h.recordBytes);
    if (::pread(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size())) {
      if (firstProblem.empty()) firstProblem = "data record " + std::to_string(k + 1) + " cannot be read";
      continue;
    }
    double kept = 0.0;
    bool first = true;
    bool sound = true;
    std::vector<EdfAnnotation> notes;
    for (const EdfSignalHeader& s : h.signals) {
      if (!s.annotations) continue;
      Failure problem;
      if (!ParseEdfTals(record.data() + s.offsetInRecord, static_cast<size_t>(s.samplesPerRecord) * 2,
                        first ? &kept : nullptr, &notes, &problem)) {
        if (firstProblem.empty()) firstProblem = "data record " + std::to_string(k + 1) + ": " + problem.Text();
        sound = false;
        break;
      }
      first = false;
    }
    if (!sound) continue;
    double onset = static_cast<double>(k) * h.recordSeconds;
    if (h.discontinuous) {
      onset = kept;
      if (read > 0 && onset < previousEnd - 1e-4) {
        if (firstProblem.empty())
          firstProblem = "data record " + std::to_string(k + 1) + " starts before the previous one ends";
        continue;
      }
    } else if (h.plus) {
      if (!knowStart) start = kept - onset;
      knowStart = true;
      for (EdfAnnotation& a : notes) a.onset -= start;
    }
    const bool follows = h.discontinuous ? read > 0 && std::fabs(onset - previousEnd) <= 1e-4 : k == previousRecord + 1;
    const int64_t firstSample = static_cast<int64_t>(p->digital.size());
    if (!follows) p->stretches.push_back({firstSample, 0, onset});
    const uint8_t* bytes = record.data() + sig.offsetInRecord;
    for (int i = 0; i < sig.samplesPerRecord; ++i)
      p->digital.push_back(static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    p->stretches.back().count += sig.samplesPerRecord;
    if (rateSignal >= 0) {
      const uint8_t* r = record.data() + h.signals[static_cast<size_t>(rateSignal)].offsetInRecord;
      p->heartRate.push_back(static_cast<int16_t>(r[0] | (r[1] << 8)));
    }
    p->annotations.insert(p->annotations.end(), notes.begin(), notes.end());
    p->recordOnsets.push_back(onset);
    previousEnd = onset + h.recordSeconds;
    previousRecord = k;
    ++read;
  }
  p->recordsRead = read;
  if (read == 0) return Fail(why, firstProblem.empty() ? "the file holds no data records" : firstProblem);
  if (read < h.records) {
    p->warning = "EDF: прочитано " + std::to_string(read) + " из " + std::to_string(h.records) +
                 " записей данных; остальные повреждены";
    if (h.recordsInFile < h.records) p->warning += " или отсутствуют (файл обрезан)";
  }
  return true;
}

// Drops the samples of each stretch from the first annotation that ends the
// data within it, and, in our own files, those a "Pause" annotation spans:
// the filler of a continuous file, or the padding of an EDF+D data record. A
// stretch that goes on after a pause is split there, so that the pause shows
// again as a gap.
void TrimStretches(EdfPulse* p) {
  struct Cut {
    double from, to;  // seconds on the file's time line
  };
  std::vector<Cut> cuts;
  for (const EdfAnnotation& a : p->annotations) {
    if (a.text == kEdfRecordingEnds || (p->ownFile && a.text == kEdfFragmentEnds))
      cuts.push_back({a.onset, INFINITY});
    else if (p->ownFile && a.text == kEdfPause)
      cuts.push_back({a.onset, a.duration > 0 ? a.onset + a.duration : INFINITY});
  }
  if (cuts.empty()) return;
  std::vector<int16_t> kept;
  std::vector<EdfStretch> stretches;
  kept.reserve(p->digital.size());
  for (const EdfStretch& s : p->stretches) {
    // The sample ranges [lo, hi) of the stretch that cuts remove, merged.
    const auto index = [&](double t) {
      const double i = std::ceil((t - s.onset) * p->rate - 1e-6);
      return static_cast<int64_t>(std::clamp(i, 0.0, static_cast<double>(s.count)));
    };
    std::vector<std::pair<int64_t, int64_t>> removed;
    for (const Cut& c : cuts) {
      const int64_t lo = index(c.from), hi = std::isinf(c.to) ? s.count : index(c.to);
      if (hi > lo) removed.push_back({lo, hi});
    }
    std::sort(removed.begin(), removed.end());
    int64_t from = 0;
    const auto keep = [&](int64_t lo, int64_t hi) {
      if (hi <= lo) return;
      stretches.push_back({static_cast<int64_t>(kept.size()), hi - lo, s.onset + static_cast<double>(lo) / p->rate});
      kept.insert(kept.end(), p->digital.begin() + s.first + lo, p->digital.begin() + s.first + hi);
    };
    for (const auto& r : removed) {
      keep(from, r.first);
      from = std::max(from, r.second);
    }
    keep(from, s.count);
  }
  p->digital = std::move(kept);
  p->stretches = std::move(stretches);
}

}  // namespace

double EdfPulse::Normalised(int16_t d) const {
  const EdfSignalHeader& s = header.signals[signal];
  // Position within the digital range, 0 to 1: with a range of 0 to 1023, 0 maps to -1 and 1023 to
  // 1. A reversed physical range flips the sign.
  const double share = (static_cast<double>(d) - s.digitalMin) / (static_cast<double>(s.digitalMax) - s.digitalMin);
  return s.physicalMax > s.physicalMin ? 2.0 * share - 1.0 : 1.0 - 2.0 * share;
}

bool ReadEdfPulse(const MString& path, const std::string& label, EdfPulse* out, Failure* why) {
  // Not blocking: a named pipe or a device is refused below instead of
  // holding the open until someone writes to it.
  const int fd = ::open(path.Utf8().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    return Fail(why, "cannot open the file: " + std::string(std::strerror(error)), error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(why, "not a regular file");
  }
  const size_t want = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), 256u * (kEdfMaxSignals + 1));
  std::vector<uint8_t> head(want);
  const bool headRead = ::pread(fd, head.data(), want, 0) == static_cast<ssize_t>(want);
  EdfPulse p;
  bool ok = headRead ? ParseEdfHeader(head.data(), head.size(), static_cast<uint64_t>(st.st_size), &p.header, why, true)
                     : Fail(why, "the header cannot be read");
  ok = ok && ChooseSignal(p.header, label, &p.signal, why);
  if (ok) {
    p.rate = p.header.Rate(p.signal);
    const int64_t total = static_cast<int64_t>(p.header.signals[p.signal].samplesPerRecord) * p.header.recordsInFile;
    if (total == 0)
      ok = Fail(why, "the file holds no data records");
    else if (total > kEdfMaxSamples)
      ok = Fail(why, "the signal is too long to import (" + std::to_string(total) + " samples, at most " +
                         std::to_string(kEdfMaxSamples) + ")");
  }
  int rateSignal = -1;
  if (ok) {
    p.ownFile = IsOwn(p.header, p.signal);
    if (p.ownFile) rateSignal = OwnRateSignal(p.header);
    ok = ReadRecords(fd, &p, rateSignal, why);
  }
  ::close(fd);
  if (!ok) return false;
  TrimStretches(&p);
  if (p.digital.empty()) return Fail(why, "the signal holds no samples");

  std::tm local {};
  local.tm_year = p.header.year - 1900;
  local.tm_mon = p.header.month - 1;
  local.tm_mday = p.header.day;
  local.tm_hour = p.header.hour;
  local.tm_min = p.header.minute;
  local.tm_sec = p.header.second;
  local.tm_isdst = -1;
  const time_t t = std::mktime(&local);
  p.startTime = t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
  p.patientName = p.header.PatientName();
  if (out != nullptr) *out = std::move(p);
  return true;
}

bool WriteEdfRecord(const EdfPulse& edf, const MString& path, int64_t* samplesWritten, Failure* why) {
  constexpr int kBatch = 20;  // 200 ms: a status entry after each batch, as the unit's
  constexpr double kPeriod = 0.01;
  int64_t wall = edf.startTime;
  PGFiles record([&wall] { return wall; });
  if (!record.Create(path)) return Fail(why, "cannot create the record");
  record.Properties().Get(MString("RecordStartT")) = MString::FromInt64(edf.startTime);
  record.Properties().Get(MString("PatName")) = MString::FromUtf8(edf.patientName);

  // Gain settings from the export's annotations, in time order.
  struct Gain {
    double onset;
    int lfCode;
    int hfAmp;
  };
  std::vector<Gain> gains;
  for (const EdfAnnotation& a : edf.annotations) {
    int lf = 0, hf = 0;
    if (a.text.rfind(kEdfGainPrefix, 0) == 0 &&
        std::sscanf(a.text.c_str() + std::strlen(kEdfGainPrefix), "LFamp=%d HFamp=%d", &lf, &hf) == 2)
      gains.push_back({a.onset, 255 - std::clamp(lf, 0, 255), std::clamp(hf, 0, 255)});
  }
  std::stable_sort(gains.begin(), gains.end(), [](const Gain& a, const Gain& b) { return a.onset < b.onset; });

  bool ok = true;
  int64_t written = 0;
  size_t gain = 0, rec = 0;
  double values[kBatch];
  for (size_t g = 0; g < edf.stretches.size() && ok; ++g) {
    const EdfStretch& s = edf.stretches[g];
    if (g > 0) record.MarkNextBatch();
    for (int64_t a = 0; a < s.count && ok; a += kBatch) {
      const int n = static_cast<int>(std::min<int64_t>(kBatch, s.count - a));
      const double onset = s.onset + static_cast<double>(a) * kPeriod;
      wall = edf.startTime + static_cast<int64_t>(std::floor(onset + 1e-9));
      for (int i = 0; i < n; ++i) {
        // Halfway into the stored unit, so that truncation gives the value back.
        const int16_t d = edf.digital[static_cast<size_t>(s.first + a + i)];
        values[i] = (d == 0 ? 0.0 : d + (d > 0 ? 0.5 : -0.5)) / PGFiles::kScale;
      }
      ok = record.WriteSamples(values, n, kPeriod);
      written += n;
      const double after = onset + n * kPeriod;
      while (rec + 1 < edf.recordOnsets.size() && edf.recordOnsets[rec + 1] <= onset + 1e-7) ++rec;
      while (gain < gains.size() && gains[gain].onset <= after - 1e-7) ++gain;
      // Halfway into the stored unit again: rates are stored x 100, truncated.
      const double rate = rec < edf.heartRate.size() && edf.heartRate[rec] > 0 ? (edf.heartRate[rec] + 0.5) / 100.0 : 0.0;
      const Gain now = gain > 0 ? gains[gain - 1] : Gain{0, 0, 0};
      ok = ok && record.WriteStatus(rate, static_cast<uint8_t>(now.lfCode), static_cast<uint8_t>(now.hfAmp));
    }
  }
  record.Close();
  if (!ok) {
    ::unlink(path.Utf8().c_str());
    return Fail(why, "writing the record failed");
  }
  if (samplesWritten != nullptr) *samplesWritten = written;
  return true;
}
