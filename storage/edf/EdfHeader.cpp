#include "storage/edf/EdfHeader.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr size_t kFixedBytes = 256;
constexpr size_t kSignalBytes = 256;
// A data record larger than this is not a pulse recording: EDFlib's limit.
constexpr int64_t kMaxRecordBytes = 10 * 1024 * 1024;

std::string Field(const uint8_t* data, size_t offset, size_t width) {
  std::string s(reinterpret_cast<const char*>(data) + offset, width);
  const size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  const size_t begin = s.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : s.substr(begin);
}

bool ToInt(const std::string& text, int64_t* out) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  int64_t v = 0;
  const auto r = std::from_chars(b, e, v);
  if (b == e || r.ec != std::errc() || r.ptr != e) return false;
  *out = v;
  return true;
}

bool ToReal(const std::string& text, double* out) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  double v = 0.0;
  const auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (b == e || r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// "dd.mm.yy" or "hh.mm.ss" as three numbers.
bool Triple(const std::string& text, int* a, int* b, int* c) {
  if (text.size() != 8 || text[2] != '.' || text[5] != '.') return false;
  int64_t x = 0, y = 0, z = 0;
  if (!ToInt(text.substr(0, 2), &x) || !ToInt(text.substr(3, 2), &y) || !ToInt(text.substr(6, 2), &z)) return false;
  *a = static_cast<int>(x);
  *b = static_cast<int>(y);
  *c = static_cast<int>(z);
  return true;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && text[p] == ' ') ++p;
    if (p >= text.size()) break;
    const size_t e = text.find(' ', p);
    words.push_back(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
    p = e == std::string::npos ? text.size() : e;
  }
  return words;
}

}  // namespace

double EdfSignalHeader::Physical(int digital) const {
  const double span = static_cast<double>(digitalMax) - digitalMin;
  if (span == 0.0) return physicalMin;
  return physicalMin + (static_cast<double>(digital) - digitalMin) * (physicalMax - physicalMin) / span;
}

std::string EdfHeader::PatientName() const {
  if (!plus) return patient;
  const std::vector<std::string> words = Words(patient);
  if (words.size() < 4 || words[3] == "X") return std::string();
  std::string name = words[3];
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

std::string EdfHeader::Equipment() const {
  if (!plus) return std::string();
  const std::vector<std::string> words = Words(recording);
  if (words.size() < 5 || words[0] != "Startdate" || words[4] == "X") return std::string();
  return words[4];
}

double EdfHeader::Rate(size_t signal) const {
  if (signal >= signals.size() || !(recordSeconds > 0.0)) return 0.0;
  return signals[signal].samplesPerRecord / recordSeconds;
}

bool ParseEdfHeader(const uint8_t* data, size_t size, uint64_t fileSize, EdfHeader* out, Failure* why,
                    bool acceptCutShort) {
  if (data == nullptr || size < kFixedBytes)
    return Fail(why, "the file is too short for an EDF header (" + std::to_string(fileSize) +
                         " bytes, at least 256 needed)");
  EdfHeader h;
  if (Field(data, 0, 8) != "0") return Fail(why, "not an EDF file (the version field is not 0)");
  for (size_t i = 8; i < kFixedBytes; ++i)
    if (data[i] < 32 || data[i] > 126) return Fail(why, "the header holds a byte that is not printable ASCII");
  h.patient = Field(data, 8, 80);
  h.recording = Field(data, 88, 80);
  int yy = 0;
  if (!Triple(Field(data, 168, 8), &h.day, &h.month, &yy) || h.day < 1 || h.day > 31 || h.month < 1 || h.month > 12)
    return Fail(why, "the start date '" + Field(data, 168, 8) + "' is not dd.mm.yy");
  h.year = yy >= 85 ? 1900 + yy : 2000 + yy;
  if (!Triple(Field(data, 176, 8), &h.hour, &h.minute, &h.second) || h.hour > 23 || h.minute > 59 || h.second > 60)
    return Fail(why, "the start time '" + Field(data, 176, 8) + "' is not hh.mm.ss");
  const std::string reserved = Field(data, 192, 44);
  h.plus = reserved.rfind("EDF+C", 0) == 0 || reserved.rfind("EDF+D", 0) == 0;
  h.discontinuous = reserved.rfind("EDF+D", 0) == 0;

  int64_t ns = 0;
  if (!ToInt(Field(data, 252, 4), &ns) || ns < 1 || ns > kEdfMaxSignals)
    return Fail(why, "the number of signals '" + Field(data, 252, 4) + "' is not 1 ... 640");
  if (!ToInt(Field(data, 184, 8), &h.headerBytes))
    return Fail(why, "the header size '" + Field(data, 184, 8) + "' is not a number");
  const int64_t expected = static_cast<int64_t>(kFixedBytes + kSignalBytes * static_cast<size_t>(ns));
  if (h.headerBytes != expected)
    return Fail(why, "the header size says " + std::to_string(h.headerBytes) + " bytes, but " + std::to_string(ns) +
                         " signals take " + std::to_string(expected));
  if (fileSize < static_cast<uint64_t>(expected) || size < static_cast<size_t>(expected))
    return Fail(why, "the file is truncated inside its header (" + std::to_string(fileSize) + " of " +
                         std::to_string(expected) + " bytes)");
  for (int64_t i = kFixedBytes; i < expected; ++i)
    if (data[i] < 32 || data[i] > 126) return Fail(why, "the header holds a byte that is not printable ASCII");
  if (!ToInt(Field(data, 236, 8), &h.records))
    return Fail(why, "the number of data records '" + Field(data, 236, 8) + "' is not a number");
  if (h.records < 0) return Fail(why, "the number of data records is not known (" + std::to_string(h.records) + ")");
  if (!ToReal(Field(data, 244, 8), &h.recordSeconds) || h.recordSeconds < 0.0)
    return Fail(why, "the data record duration '" + Field(data, 244, 8) + "' is not a number of seconds");

  const size_t n = static_cast<size_t>(ns);
  const uint8_t* s = data + kFixedBytes;
  auto at = [&](size_t base, size_t width, size_t i) { return Field(s, base * n + width * i, width); };
  // Offsets of each table in units of the number of signals.
  constexpr size_t kLabel = 0, kTransducer = 16, kDimension = 96, kPhysMin = 104, kPhysMax = 112, kDigMin = 120,
                   kDigMax = 128, kPrefilter = 136, kSamples = 216;
  int64_t recordBytes = 0;
  bool ordinary = false;
  for (size_t i = 0; i < n; ++i) {
    EdfSignalHeader sig;
    sig.label = at(kLabel, 16, i);
    sig.transducer = at(kTransducer, 80, i);
    sig.dimension = at(kDimension, 8, i);
    sig.prefilter = at(kPrefilter, 80, i);
    sig.annotations = h.plus && sig.label == "EDF Annotations";
    const std::string name = "signal " + std::to_string(i + 1) + " '" + sig.label + "'";
    int64_t samples = 0;
    if (!ToInt(at(kSamples, 8, i), &samples) || samples < 0)
      return Fail(why, name + ": the samples per data record '" + at(kSamples, 8, i) + "' are not a number");
    if (samples == 0) return Fail(why, name + " has no samples in a data record (a rate of zero)");
    if (samples > kMaxRecordBytes / 2) return Fail(why, name + " has too many samples in a data record");
    sig.samplesPerRecord = static_cast<int>(samples);
    int64_t dmin = 0, dmax = 0;
    if (!ToInt(at(kDigMin, 8, i), &dmin) || !ToInt(at(kDigMax, 8, i), &dmax) || dmin < -32768 || dmax > 32767 ||
        dmin >= dmax)
      return Fail(why, name + ": the digital range '" + at(kDigMin, 8, i) + "' ... '" + at(kDigMax, 8, i) +
                           "' is not an increasing 16-bit range");
    sig.digitalMin = static_cast<int>(dmin);
    sig.digitalMax = static_cast<int>(dmax);
    if (!ToReal(at(kPhysMin, 8, i), &sig.physicalMin) || !ToReal(at(kPhysMax, 8, i), &sig.physicalMax) ||
        sig.physicalMin == sig.physicalMax)
      return Fail(why, name + ": the physical range '" + at(kPhysMin, 8, i) + "' ... '" + at(kPhysMax, 8, i) +
                           "' is not two different numbers");
    sig.offsetInRecord = recordBytes;
    recordBytes += samples * 2;
    if (recordBytes > kMaxRecordBytes) return Fail(why, "a data record is larger than 10 MiB");
    if (!sig.annotations) ordinary = true;
    h.signals.push_back(std::move(sig));
  }
  if (ordinary && !(h.recordSeconds > 0.0)) return Fail(why, "the data record duration is 0, so no signal has a rate");
  if (h.plus) {
    bool found = false;
    for (const EdfSignalHeader& sig : h.signals) found = found || sig.annotations;
    if (!found) return Fail(why, "an EDF+ file without an 'EDF Annotations' signal");
  }
  h.recordBytes = recordBytes;
  const uint64_t data_bytes = fileSize - static_cast<uint64_t>(expected);
  const uint64_t maxRecords = std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(recordBytes);
  const uint64_t whole = data_bytes / static_cast<uint64_t>(recordBytes);
  if (static_cast<uint64_t>(h.records) > maxRecords ||
      static_cast<uint64_t>(h.records) * static_cast<uint64_t>(recordBytes) > data_bytes) {
    // Cut short: the whole data records that are there can still be read.
    const std::string says = "the file is truncated: the header promises " + std::to_string(h.records) +
                             " data records of " + std::to_string(recordBytes) + " bytes, the file holds " +
                             std::to_string(whole) + " whole ones";
    if (whole == 0 || !acceptCutShort) return Fail(why, says);
    h.recordsInFile = static_cast<int64_t>(whole);
    h.damage = says;
    if (out != nullptr) *out = std::move(h);
    return true;
  }
  h.recordsInFile = h.records;
  if (static_cast<uint64_t>(h.records) * static_cast<uint64_t>(recordBytes) != data_bytes)
    return Fail(why, "the file is longer than its header says: " + std::to_string(h.records) + " data records of " +
                         std::to_string(recordBytes) + " bytes, then " +
                         std::to_string(data_bytes - static_cast<uint64_t>(h.records) * recordBytes) + " bytes more");
  if (out != nullptr) *out = std::move(h);
  return true;
}

bool ParseEdfTals(const uint8_t* data, size_t size, double* recordOnset, std::vector<EdfAnnotation>* out,
                  Failure* why) {
  std::vector<EdfAnnotation> found;
  const bool keepsTime = recordOnset != nullptr;
  bool first = true;
  double keeping = 0.0;
  size_t p = 0;
  while (p < size && data[p] != 0) {
    if (data[p] != '+' && data[p] != '-') return Fail(why, "an annotation does not start with an onset");
    size_t q = p + 1;
    while (q < size && data[q] != 0x14 && data[q] != 0x15 && data[q] != 0) ++q;
    double onset = 0.0;
    const std::string onsetText(reinterpret_cast<const char*>(data) + p, q - p);
    if (!ToReal(onsetText, &onset)) return Fail(why, "the onset '" + onsetText.substr(0, 20) + "' is not a number");
    if (std::fabs(onset) > kEdfMaxSeconds)
      return Fail(why, "the onset '" + onsetText.substr(0, 20) + "' lies centuries from the start");
    double duration = -1.0;
    if (q < size && data[q] == 0x15) {
      const size_t d = q + 1;
      q = d;
      while (q < size && data[q] != 0x14 && data[q] != 0) ++q;
      const std::string text(reinterpret_cast<const char*>(data) + d, q - d);
      if (!ToReal(text, &duration) || duration < 0.0)
        return Fail(why, "the duration '" + text.substr(0, 20) + "' is not a number");
      if (duration > kEdfMaxSeconds) return Fail(why, "the duration '" + text.substr(0, 20) + "' lasts centuries");
    }
    if (q >= size || data[q] != 0x14) return Fail(why, "an annotation is not closed");
    ++q;
    // Texts, each closed by 0x14, until the 0 that ends the TAL.
    bool anyText = false;
    while (q < size && data[q] != 0) {
      const size_t t = q;
      while (q < size && data[q] != 0x14 && data[q] != 0) ++q;
      if (q >= size || data[q] != 0x14) return Fail(why, "an annotation text is not closed");
      if (q > t) {
        EdfAnnotation a;
        a.onset = onset;
        a.duration = duration;
        a.text.assign(reinterpret_cast<const char*>(data) + t, q - t);
        found.push_back(std::move(a));
        anyText = true;
      }
      ++q;
    }
    if (q >= size) return Fail(why, "an annotation list is not closed by a 0 byte");
    if (keepsTime && first) {
      if (anyText) return Fail(why, "the first annotation of a data record does not keep its time");
      keeping = onset;
    }
    first = false;
    p = q + 1;
  }
  if (keepsTime && first) return Fail(why, "a data record has no time-keeping annotation");
  if (keepsTime) *recordOnset = keeping;
  if (out != nullptr) out->insert(out->end(), found.begin(), found.end());
  return true;
}
