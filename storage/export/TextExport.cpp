#include "storage/export/TextExport.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/BeatSummary.h"
#include "analysis/IndexTable.h"
#include "analysis/VariabilityInfo.h"
#include "core/AtomicFile.h"
#include "storage/PGFiles.h"
#include "storage/stream/FileIo.h"

const char16_t* const TextExport::kCannotCreateText = u"Ошибка! Не удается создать указанный файл!";
const char16_t* const TextExport::kWriteFailedText = u"Ошибка! Не удалось записать данные в указанный файл!";

namespace {

const char kLineEnd[] = "\r\n";

// Collects the text and hands it to the file in large pieces; remembers the
// first failed write and writes nothing after it.
class FileWriter {
public:
  explicit FileWriter(int fd) : fd_(fd) { buffer_.reserve(kChunk + 4096); }
  ~FileWriter() { Flush(); }

  void Put(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() >= kChunk) Flush();
  }
  void Put(const char* text) {
    buffer_ += text;
    if (buffer_.size() >= kChunk) Flush();
  }
  void PutInt(int64_t value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof(digits), value);
    buffer_.append(digits, r.ptr);
  }
  void PutValue(int64_t value, const std::string& delimiter) {
    PutInt(value);
    buffer_ += delimiter;
    if (buffer_.size() >= kChunk) Flush();
  }
  bool Flush() {
    if (!failed_ && !WriteAll(fd_, buffer_.data(), buffer_.size())) {
      failed_ = true;
      error_ = errno;
    }
    buffer_.clear();
    return !failed_;
  }
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

private:
  static constexpr size_t kChunk = 1 << 20;
  int fd_;
  std::string buffer_;
  bool failed_ = false;
  int error_ = 0;
};

int64_t Whole(double seconds) {
  if (!(seconds > -9e18 && seconds < 9e18)) return 0;
  return static_cast<int64_t>(seconds);
}

struct BlockPlan {
  int64_t blocks = 1;
  double length = 0.0;  // seconds per block
  double step = 0.0;    // seconds between values
};

BlockPlan PlanBlocks(double duration, int frequency) {
  BlockPlan plan;
  const int64_t values = Whole(duration * frequency);
  plan.blocks = values / TextExport::kBlockValues + 1;
  plan.length = duration / static_cast<double>(plan.blocks);
  plan.step = 1.0 / frequency;
  return plan;
}

// Values of a block from t0 to t1: those at t0 + k * step before t1. A value
// that falls on t1 up to rounding belongs to the next block, which starts there.
int64_t ValuesInBlock(double t0, double t1, double step) {
  const double steps = (t1 - t0) / step;
  if (!(steps > 1e-6)) return 0;
  return static_cast<int64_t>(std::ceil(steps - 1e-6));
}

// The end of block b; the last block ends exactly at the fragment's end.
double BlockEnd(double t0, int64_t b, const BlockPlan& plan, double end) {
  if (b == plan.blocks - 1) return end;
  return std::min(t0 + plan.length, end);
}

// The samples of one block, scaled as the file shows them (a thousandth of the
// signal unit), read back by a cursor that only moves forward: the values of a
// block are asked for in time order, so each one costs a step or two instead
// of a search.
class BlockSamples {
public:
  static constexpr double kScale = 1000.0;

  // Fills the block with the samples from the one at or before t0 up to the
  // first one at or after t1, so that every value of the block lies between
  // two samples.
  void Load(PGFiles& record, double t0, double t1) {
    points_.clear();
    cursor_ = 0;
    record.SeekTime(t0);
    constexpr int kBatch = 256;
    double values[kBatch];
    double times[kBatch];
    for (;;) {
      const int n = record.ReadSamples(values, times, kBatch);
      if (n <= 0) return;
      for (int i = 0; i < n; ++i) {
        points_.push_back({times[i], values[i] * kScale});
        if (times[i] >= t1) return;
      }
    }
  }

  // The value at `time`, linear between the samples around it and the end
  // segments extended; 0 with fewer than two samples. Times asked must not
  // decrease between Loads.
  double ValueAt(double time) {
    const size_t n = points_.size();
    if (n < 2) return 0.0;
    // First sample at or after the time.
    while (cursor_ < n && points_[cursor_].time < time) ++cursor_;
    const size_t second = std::clamp<size_t>(cursor_, 1, n - 1);
    const Point& a = points_[second - 1];
    const Point& b = points_[second];
    if (!(b.time > a.time)) return a.value;
    return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
  }

private:
  struct Point {
    double time;
    double value;
  };
  std::vector<Point> points_;
  size_t cursor_ = 0;
};

// The intervals of the fragment: those whose time (the beat that ends them)
// lies from start to end, as first ... last inclusive; last < first when none.
void FragmentIntervals(const VariabilityInfo& beats, double start, double end, int* first, int* last) {
  *first = 0;
  *last = -1;
  if (beats.Count() == 0) return;
  *first = beats.IndexAtTime(static_cast<float>(start));
  int l = beats.IndexAtTime(static_cast<float>(end));
  // IndexAtTime gives the first interval at or after the end (or the last of
  // the list): step back over one that lies beyond the fragment.
  if (l >= 0 && static_cast<double>(beats.IntervalAt(l).time) > static_cast<float>(end)) --l;
  if (*first >= 0 && static_cast<double>(beats.IntervalAt(*first).time) < static_cast<float>(start)) *first = l + 1;
  *last = l;
}

// An interval in milliseconds to the microsecond, point separator.
std::string Milliseconds(float seconds) {
  char digits[32];
  const double ms = static_cast<double>(seconds) * 1000.0;
  const auto r = std::to_chars(digits, digits + sizeof(digits), std::isfinite(ms) ? ms : 0.0,
                               std::chars_format::fixed, 3);
  return std::string(digits, r.ptr);
}

// What the intervals came from, after the statistics: the source, the
// correction, the fiducial point, the beats of the fragment by status and the
// share corrected, with the warning when it is too large; then an empty line.
std::string BeatLines(const VariabilityInfo& beats, double start, double end) {
  const BeatCounts counts = beats.CountBeats(start, end);
  std::string text = std::string("Источник интервалов = ") + beatsummary::SourceText(beats.Source()) + kLineEnd +
                     "Коррекция = " + beatsummary::CorrectionText(beats.Correction()) + kLineEnd +
                     "Опорная точка = " + beatsummary::FiducialText(beats.Fiducial()) + kLineEnd + "Удары фрагмента =";
  for (int s = 0; s < kBeatStatusCount; ++s) {
    text += s == 0 ? " " : ", ";
    text += std::string(BeatStatusName(static_cast<BeatStatus>(s))) + " " +
            std::to_string(counts.byStatus[static_cast<size_t>(s)]);
  }
  text += kLineEnd + beatsummary::CorrectedText(counts) + kLineEnd;
  if (counts.TooManyCorrected()) text += std::string(beatsummary::kTooManyCorrectedText) + kLineEnd;
  return text + kLineEnd;
}

}  // namespace

int TextExport::LimitFrequency(int hz) { return std::clamp(hz, kMinFrequency, kMaxFrequency); }

int TextExport::FrequencyFromText(const MString& text, int current) {
  if (!text.IsInteger(true)) return current;
  const int64_t value = text.ToInt64();
  return static_cast<int>(std::clamp<int64_t>(value, kMinFrequency, kMaxFrequency));
}

MString TextExport::DelimiterFromText(const MString& text) {
  if (text.IsEmpty()) return MString(u" ");
  MString delimiter;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text.At(i);
    if (c == u'n') {
      delimiter += u'\r';
      delimiter += u'\n';
    } else {
      delimiter += c;
    }
  }
  return delimiter;
}

void TextExport::FollowStart(double start, double* end, double recordEnd) {
  if (end != nullptr && start > *end) *end = std::min(start + 5.0, recordEnd);
}

int64_t TextExport::EstimateBytes(double seconds, int frequency, int delimiterChars, bool pulse, bool intervals) {
  const double perValue = delimiterChars + 3.0;
  double bytes = 0.0;
  if (pulse) bytes += perValue * seconds * frequency;
  if (intervals) bytes += perValue * seconds * 1.3;
  return Whole(bytes);
}

int64_t TextExport::PulseValueCount(double start, double end, int frequency) {
  const double duration = std::max(end - start, 0.0);
  const BlockPlan plan = PlanBlocks(duration, LimitFrequency(frequency));
  int64_t count = 0;
  double t0 = start;
  for (int64_t b = 0; b < plan.blocks; ++b) {
    const double t1 = BlockEnd(t0, b, plan, start + duration);
    count += ValuesInBlock(t0, t1, plan.step);
    t0 = t1;
  }
  return count;
}

bool TextExport::Write(PGFiles& record, const MString& path, const TextExportSettings& settings,
                       const Progress& progress, Failure* why) {
  // Written beside the target and put in its place only when complete: a
  // failure or a killed export leaves the previous file as it was.
  MAtomicFile file;
  Failure system;
  if (!file.Open(path, &system)) return Fail(why, MString(kCannotCreateText), system.error);
  const int fd = file.Descriptor();

  const double start = settings.start;
  const double duration = std::max(settings.end - settings.start, 0.0);
  const double end = start + duration;
  const int frequency = LimitFrequency(settings.frequency);
  const std::string delimiter = settings.delimiter.Utf8();
  {
    FileWriter out(fd);
    std::string header = "Начало фрагмента (относительно начала записи, сек):\r\n" + std::to_string(Whole(start)) +
                         "\r\nДлительность фрагмента (сек):\r\n" + std::to_string(Whole(duration)) + "\r\n";

    if (settings.pulse) {
      const BlockPlan plan = PlanBlocks(duration, frequency);
      // The header, written first, states how many values follow; they are
      // counted from the block plan, so the values themselves can go straight
      // to the file block by block.
      header += "Значения выражены в условных единицах. Частота дискретизации (Гц):\r\n" +
                std::to_string(frequency) + "\r\nКоличество экспортированных сэмплов:\r\n" +
                std::to_string(PulseValueCount(start, end, frequency));
      out.Put(header);
      out.Put(kLineEnd);
      out.Put("#Amp\r\n");
      header.clear();

      BlockSamples samples;
      double t0 = start;
      for (int64_t b = 0; b < plan.blocks && !out.Failed(); ++b) {
        const double t1 = BlockEnd(t0, b, plan, end);
        const int64_t values = ValuesInBlock(t0, t1, plan.step);
        if (values > 0) {
          samples.Load(record, t0, t1);
          for (int64_t k = 0; k < values; ++k)
            out.PutValue(indextable::Trunc(samples.ValueAt(t0 + static_cast<double>(k) * plan.step)), delimiter);
        }
        if (progress) progress(static_cast<int>(b * 100 / plan.blocks));
        t0 = t1;
      }
      out.Put(kLineEnd);
      out.Put(kLineEnd);
    }

    if (settings.intervals && !out.Failed()) {
      VariabilityInfo beats;
      beats.ExtractBeats(record, settings.beats, settings.correction);
      // The figures are those of exactly the intervals written, so that
      // they can be recomputed from the file.
      int first = 0, last = -1;
      FragmentIntervals(beats, start, end, &first, &last);
      const int count = last - first + 1;
      if (count > 0) {
        beats.Compute(first, last);
        header += "Количество экспортированных кардиоинтервалов:\r\n" + std::to_string(count) + "\r\n" +
                  "Длительности кардиоинтервалов выражены в миллисекундах:";
        out.Put(header);
        out.Put(kLineEnd);
        for (int i = first; i <= last; ++i) out.Put(Milliseconds(beats.IntervalAt(i).interval) + delimiter);
        out.Put(kLineEnd);
        out.Put(kLineEnd);
        const MVarArray& table = beats.Results();
        const MVariant val(u"Val");
        for (int32_t i = 0; i < table.Count(); ++i) {
          const MVarArray* entry = table.At(i);
          const int32_t v = entry->IndexOf(val);
          out.Put(entry->Key().ToString().Utf8() + " = " +
                  (v >= 0 ? entry->At(v)->Value().ToString().Utf8() : std::string()) + kLineEnd);
        }
        out.Put(kLineEnd);
        out.Put(BeatLines(beats, start, end));
        if (settings.standard) {
          out.Put(StandardLines(ComputeStandardHrv(beats.Intervals(), first, last - 1, settings.standardSettings),
                                kLineEnd) +
                  kLineEnd);
        }
      }
    }
    if (!out.Flush()) file.MarkFailed(out.Error());
  }
  if (!file.Commit(&system)) return Fail(why, MString(kWriteFailedText), system.error);
  if (progress) progress(100);
  return true;
}
