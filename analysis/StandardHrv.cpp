#include "analysis/StandardHrv.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "analysis/HrvNonlinear.h"
#include "analysis/VariabilityInfo.h"

namespace {

constexpr double kNaN = NAN;
// Grid steps of the spectra that are not tied to a transform length: the AR
// density is smooth, but a strong rhythm gives it a narrow peak, whose power a
// step of 1/16384 Hz sums to within 1 % (1/4096 Hz lost 2 %); the Lomb grid
// stops at 1/32768 Hz (2 points per 1/T up to 4.5 h) so a day-long record
// keeps a fixed cost.
constexpr double kArStep = 1.0 / 16384.0;
constexpr double kLombMinStep = 1.0 / 32768.0;
// A pair of neighbouring intervals is not successive when the time between
// their beats exceeds the later interval by more than this (or half of it).
constexpr double kGapSeconds = 0.3;
// Entropy segments with fewer intervals than this are left out of the mean.
constexpr int kMinEntropySegmentIntervals = 50;

struct IndexInfo {
  const char* id;
  const char* name;
  const char* unit;
};

const IndexInfo kIndexes[] = {
    {"mean_rr", "Средний RR-интервал", "мс"},
    {"mean_hr", "Средняя ЧСС", "уд/мин"},
    {"sdnn", "SDNN, стандартное отклонение интервалов", "мс"},
    {"rmssd", "RMSSD", "мс"},
    {"pnn50", "pNN50", "%"},
    {"tri_index", "Триангулярный индекс ВСР", ""},
    {"tinn", "TINN, ширина основания треугольника", "мс"},
    {"sdann", "SDANN, СКО средних 5-минутных отрезков", "мс"},
    {"sdnn_index", "Индекс SDNN, среднее СКО 5-минутных отрезков", "мс"},
    {"vlf", "VLF, мощность очень низких частот", "мс^2"},
    {"lf", "LF, мощность низких частот", "мс^2"},
    {"hf", "HF, мощность высоких частот", "мс^2"},
    {"tp", "TP, суммарная мощность VLF+LF+HF", "мс^2"},
    {"vlf_pct", "VLF, доля суммарной мощности", "%"},
    {"lf_pct", "LF, доля суммарной мощности", "%"},
    {"hf_pct", "HF, доля суммарной мощности", "%"},
    {"lf_nu", "LF, нормированная мощность", "н.е."},
    {"hf_nu", "HF, нормированная мощность", "н.е."},
    {"lf_hf", "LF/HF", ""},
    {"vlf_peak", "Пиковая частота VLF", "Гц"},
    {"lf_peak", "Пиковая частота LF", "Гц"},
    {"hf_peak", "Пиковая частота HF", "Гц"},
    {"sd1", "SD1, поперечная ось скаттерограммы", "мс"},
    {"sd2", "SD2, продольная ось скаттерограммы", "мс"},
    {"sd2_sd1", "SD2/SD1", ""},
    {"sampen", "Выборочная энтропия (SampEn)", ""},
    {"apen", "Приближённая энтропия (ApEn)", ""},
    {"dfa_a1", "DFA α1 (4–16 интервалов)", ""},
    {"dfa_a2", "DFA α2 (16–64 интервалов)", ""},
};

class Table {
public:
  explicit Table(std::vector<StandardIndex>& out) : out_(out) {
    for (const IndexInfo& info : kIndexes) {
      StandardIndex index;
      index.id = info.id;
      index.name = info.name;
      index.unit = info.unit;
      out_.push_back(index);
    }
  }
  StandardIndex& operator[](const char* id) {
    for (StandardIndex& index : out_) {
      if (std::string(index.id) == id) return index;
    }
    return out_.front();  // never reached: every id used is in kIndexes
  }
  // A value, or the reason when it is not finite.
  void Set(const char* id, double value, const std::string& reasonIfMissing) {
    StandardIndex& index = (*this)[id];
    if (std::isfinite(value)) {
      index.value = value;
      index.reason.clear();
    } else {
      index.value = kNaN;
      index.reason = reasonIfMissing;
    }
  }
  void Missing(const char* id, const std::string& reason) { Set(id, kNaN, reason); }
  void MissingAll(const std::string& reason) {
    for (StandardIndex& index : out_) {
      index.value = kNaN;
      index.reason = reason;
    }
  }

private:
  std::vector<StandardIndex>& out_;
};

double Mean(const std::vector<double>& v) {
  return v.empty() ? kNaN : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double SampleStd(const std::vector<double>& v) {
  if (v.size() < 2) return kNaN;
  const double m = Mean(v);
  double ss = 0.0;
  for (double x : v) ss += (x - m) * (x - m);
  return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

// The intervals of consecutive whole segments of `length` seconds counted from
// `start`; a segment that the fragment ends inside is left out.
std::vector<std::vector<double>> Segments(const std::vector<double>& times, const std::vector<double>& rr,
                                          double start, double end, double length) {
  std::vector<std::vector<double>> out;
  if (!(length > 0.0)) return out;
  const size_t count = static_cast<size_t>(std::floor((end - start) / length));
  out.resize(count);
  for (size_t i = 0; i < rr.size(); ++i) {
    const double k = std::floor((times[i] - start) / length);
    if (k >= 0.0 && k < static_cast<double>(count)) out[static_cast<size_t>(k)].push_back(rr[i]);
  }
  return out;
}

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

// Whether interval i + 1 follows interval i: its beat comes one interval after
// i's. Where beats were left out between them (an unusable stretch, a rejected
// interval) the time between their beats is longer than the interval by
// more than a corrected beat can account for, and the pair is not successive.
bool Successive(const std::vector<double>& times, const std::vector<double>& rr, size_t i) {
  const double lag = times[i + 1] - times[i] - rr[i + 1];
  return lag <= std::max(kGapSeconds, 0.5 * rr[i + 1]);
}

void TimeDomain(Table& t, const std::vector<double>& times, const std::vector<double>& rr, double start,
                double end, const StandardHrvSettings& s) {
  std::vector<double> rates(rr.size());
  for (size_t i = 0; i < rr.size(); ++i) rates[i] = 60.0 / rr[i];
  t.Set("mean_rr", Mean(rr) * 1000.0, "");
  t.Set("mean_hr", Mean(rates), "");
  t.Set("sdnn", SampleStd(rr) * 1000.0, "");
  double sq = 0.0;
  int over50 = 0, pairs = 0;
  for (size_t i = 0; i + 1 < rr.size(); ++i) {
    if (!Successive(times, rr, i)) continue;
    const double d = rr[i + 1] - rr[i];
    sq += d * d;
    if (std::fabs(d) > VariabilityInfo::kNn50) ++over50;
    ++pairs;
  }
  const std::string noPairs = "нет пар последовательных интервалов";
  t.Set("rmssd", pairs > 0 ? std::sqrt(sq / pairs) * 1000.0 : kNaN, noPairs);
  t.Set("pnn50", pairs > 0 ? 100.0 * over50 / pairs : kNaN, noPairs);
  const hrv::Triangular tri = hrv::TriangularFigures(rr);
  t.Set("tri_index", tri.index, "интервалы вне разумных пределов");
  t.Set("tinn", tri.tinn, "интервалы вне разумных пределов");
  if (end - start < kMinLongTermSeconds) {
    t.Missing("sdann", "фрагмент короче 1 ч");
    t.Missing("sdnn_index", "фрагмент короче 1 ч");
    return;
  }
  std::vector<double> means, stds;
  for (const std::vector<double>& seg : Segments(times, rr, start, end, s.segment)) {
    if (seg.size() < 2) continue;
    means.push_back(Mean(seg));
    stds.push_back(SampleStd(seg));
  }
  t.Set("sdann", SampleStd(means) * 1000.0, "меньше двух 5-минутных отрезков с интервалами");
  t.Set("sdnn_index", Mean(stds) * 1000.0, "нет 5-минутных отрезков с интервалами");
}

hrv::Psd Spectrum(const std::vector<double>& times, const std::vector<double>& detrended,
                  const StandardHrvSettings& s, std::string* reason) {
  const double top = s.hf.hi;
  if (s.spectrum == HrvSpectrum::Lomb) {
    hrv::Psd psd = hrv::LombScargle(times, detrended, top, kLombMinStep);
    if (psd.Empty()) *reason = "слишком мало интервалов для спектра";
    return psd;
  }
  const std::vector<double> even = hrv::ResampleEven(times, detrended, s.resampleRate);
  hrv::Psd psd;
  switch (s.spectrum) {
    case HrvSpectrum::Welch: {
      const int window = static_cast<int>(std::lround(s.welchWindow * s.resampleRate));
      psd = hrv::Welch(even, s.resampleRate, window, s.welchOverlap, kMinWelchWindows);
      if (psd.Empty()) {
        *reason = "короче двух окон Уэлча (" + Seconds(s.welchWindow * (1.0 + (1.0 - s.welchOverlap))) + " с)";
      }
      return psd;
    }
    case HrvSpectrum::Ar:
      psd = hrv::BurgPsd(even, s.resampleRate, s.arOrder, top, kArStep);
      break;
    case HrvSpectrum::Classic:
    case HrvSpectrum::Lomb:
      psd = hrv::WholePeriodogram(even, s.resampleRate);
      break;
  }
  if (psd.Empty()) *reason = "слишком мало интервалов для спектра";
  return psd;
}

void Frequency(Table& t, const hrv::Psd& psd, const std::string& spectrumReason, double duration,
               const StandardHrvSettings& s) {
  const std::string shortLf = "фрагмент короче 2 мин";
  const std::string shortHf = "фрагмент короче 1 мин";
  double vlf = kNaN, lf = kNaN, hf = kNaN;
  std::string vlfWhy = spectrumReason, lfWhy = spectrumReason, hfWhy = spectrumReason;
  if (!psd.Empty()) {
    vlf = psd.BandPower(s.vlf.lo, s.vlf.hi) * 1e6;
    lf = duration >= kMinLfSeconds ? psd.BandPower(s.lf.lo, s.lf.hi) * 1e6 : kNaN;
    hf = duration >= kMinHfSeconds ? psd.BandPower(s.hf.lo, s.hf.hi) * 1e6 : kNaN;
    vlfWhy = "";
    lfWhy = duration >= kMinLfSeconds ? "" : shortLf;
    hfWhy = duration >= kMinHfSeconds ? "" : shortHf;
  }
  t.Set("vlf", vlf, vlfWhy);
  t.Set("lf", lf, lfWhy);
  t.Set("hf", hf, hfWhy);
  const double tp = vlf + lf + hf;
  const std::string tpWhy = !std::isfinite(vlf) ? vlfWhy : !std::isfinite(lf) ? lfWhy : hfWhy;
  t.Set("tp", tp, tpWhy);
  const bool tpUsable = std::isfinite(tp) && tp > 0.0;
  const std::string pctWhy = std::isfinite(tp) ? "нулевая суммарная мощность" : tpWhy;
  t.Set("vlf_pct", tpUsable ? 100.0 * vlf / tp : kNaN, pctWhy);
  t.Set("lf_pct", tpUsable ? 100.0 * lf / tp : kNaN, pctWhy);
  t.Set("hf_pct", tpUsable ? 100.0 * hf / tp : kNaN, pctWhy);
  const double lfhf = lf + hf;
  const std::string nuWhy = !std::isfinite(lf) ? lfWhy : !std::isfinite(hf) ? hfWhy : "нулевая мощность LF+HF";
  t.Set("lf_nu", lfhf > 0.0 ? 100.0 * lf / lfhf : kNaN, nuWhy);
  t.Set("hf_nu", lfhf > 0.0 ? 100.0 * hf / lfhf : kNaN, nuWhy);
  const std::string ratioWhy = !std::isfinite(lf) ? lfWhy : !std::isfinite(hf) ? hfWhy : "нулевая мощность HF";
  t.Set("lf_hf", hf > 0.0 ? lf / hf : kNaN, ratioWhy);
  t.Set("vlf_peak", std::isfinite(vlf) ? psd.PeakFrequency(s.vlf.lo, s.vlf.hi) : kNaN, vlfWhy);
  t.Set("lf_peak", std::isfinite(lf) ? psd.PeakFrequency(s.lf.lo, s.lf.hi) : kNaN, lfWhy);
  t.Set("hf_peak", std::isfinite(hf) ? psd.PeakFrequency(s.hf.lo, s.hf.hi) : kNaN, hfWhy);
}

void Nonlinear(Table& t, const std::vector<double>& times, const std::vector<double>& rr, double start,
               double end, const StandardHrvSettings& s) {
  std::vector<double> x, y;
  for (size_t i = 0; i + 1 < rr.size(); ++i) {
    if (!Successive(times, rr, i)) continue;
    x.push_back(rr[i]);
    y.push_back(rr[i + 1]);
  }
  const hrv::Poincare p = hrv::PoincareOfPairs(x, y);
  t.Set("sd1", p.sd1 * 1000.0, "меньше двух пар последовательных интервалов");
  t.Set("sd2", p.sd2 * 1000.0, "меньше двух пар последовательных интервалов");
  t.Set("sd2_sd1", p.sd1 > 0.0 ? p.sd2 / p.sd1 : kNaN, "SD1 равно 0");

  const std::string noMatch = "нет совпадающих шаблонов";
  if (end - start <= kMaxEntropyWholeSeconds) {
    double se = kNaN, ae = kNaN;
    hrv::BothEntropies(rr, s.entropyM, s.entropyR * SampleStd(rr), &se, &ae);
    t.Set("sampen", se, noMatch);
    t.Set("apen", ae, noMatch);
  } else {
    // On a long fragment the entropies describe minutes, not the drift of
    // hours, and the neighbour search stays short: the mean over 5-minute
    // segments, each with its own r.
    std::vector<double> sampens, apens;
    for (const std::vector<double>& seg : Segments(times, rr, start, end, s.segment)) {
      if (static_cast<int>(seg.size()) < kMinEntropySegmentIntervals) continue;
      double se = kNaN, ae = kNaN;
      hrv::BothEntropies(seg, s.entropyM, s.entropyR * SampleStd(seg), &se, &ae);
      if (std::isfinite(se)) sampens.push_back(se);
      if (std::isfinite(ae)) apens.push_back(ae);
    }
    t.Set("sampen", Mean(sampens), noMatch);
    t.Set("apen", Mean(apens), noMatch);
    const std::string note = "среднее по 5-минутным отрезкам";
    t["sampen"].note = note + " (" + std::to_string(sampens.size()) + ")";
    t["apen"].note = note + " (" + std::to_string(apens.size()) + ")";
  }

  if (static_cast<int>(rr.size()) < kMinIntervalsDfa1) {
    t.Missing("dfa_a1", "меньше " + std::to_string(kMinIntervalsDfa1) + " интервалов");
  } else {
    t.Set("dfa_a1", hrv::DfaExponent(rr, 4, 16), "нулевая флуктуация");
  }
  if (static_cast<int>(rr.size()) < kMinIntervalsDfa2) {
    t.Missing("dfa_a2", "меньше " + std::to_string(kMinIntervalsDfa2) + " интервалов");
  } else {
    t.Set("dfa_a2", hrv::DfaExponent(rr, 16, 64), "нулевая флуктуация");
  }
}

}  // namespace

const char* PresetName(HrvPreset preset) { return preset == HrvPreset::Classic ? "classic" : "taskforce"; }

const char* SpectrumName(HrvSpectrum spectrum) {
  switch (spectrum) {
    case HrvSpectrum::Welch: return "welch";
    case HrvSpectrum::Lomb: return "lomb";
    case HrvSpectrum::Ar: return "ar";
    case HrvSpectrum::Classic: return "classic";
  }
  return "welch";
}

bool ParsePreset(const std::string& name, HrvPreset* out) {
  for (HrvPreset p : {HrvPreset::Classic, HrvPreset::TaskForce}) {
    if (name == PresetName(p)) return *out = p, true;
  }
  return false;
}

bool ParseSpectrum(const std::string& name, HrvSpectrum* out) {
  for (HrvSpectrum s : {HrvSpectrum::Welch, HrvSpectrum::Lomb, HrvSpectrum::Ar, HrvSpectrum::Classic}) {
    if (name == SpectrumName(s)) return *out = s, true;
  }
  return false;
}

StandardHrvSettings StandardHrvSettings::For(HrvPreset preset) {
  return For(preset, preset == HrvPreset::Classic ? HrvSpectrum::Classic : HrvSpectrum::Welch);
}

StandardHrvSettings StandardHrvSettings::For(HrvPreset preset, HrvSpectrum spectrum) {
  StandardHrvSettings s;
  s.preset = preset;
  s.spectrum = spectrum;
  if (preset == HrvPreset::Classic) {
    s.detrend = false;
    s.vlf = {VariabilityInfo::kUlfVlfEdge, VariabilityInfo::kVlfLfEdge};
    s.lf = {VariabilityInfo::kVlfLfEdge, VariabilityInfo::kLfHfEdge};
    s.hf = {VariabilityInfo::kLfHfEdge, VariabilityInfo::kBandTop};
  }
  return s;
}

const StandardIndex* StandardHrvResult::Find(const std::string& id) const {
  for (const StandardIndex& index : indexes) {
    if (id == index.id) return &index;
  }
  return nullptr;
}

double StandardHrvResult::Value(const std::string& id) const {
  const StandardIndex* index = Find(id);
  return index ? index->value : kNaN;
}

const std::vector<std::string>& StandardIndexIds() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> v;
    for (const IndexInfo& info : kIndexes) v.emplace_back(info.id);
    return v;
  }();
  return ids;
}

StandardHrvResult ComputeStandardHrv(const std::vector<double>& times, const std::vector<double>& intervals,
                                     const StandardHrvSettings& settings) {
  StandardHrvResult result;
  result.settings = settings;
  Table table(result.indexes);
  // Only finite, positive intervals at increasing times are intervals at all.
  std::vector<double> t, rr;
  const size_t n = std::min(times.size(), intervals.size());
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(times[i]) || !std::isfinite(intervals[i]) || !(intervals[i] > 0.0)) continue;
    if (!t.empty() && !(times[i] > t.back())) continue;
    t.push_back(times[i]);
    rr.push_back(intervals[i]);
  }
  result.intervals = static_cast<int>(rr.size());
  if (rr.size() < 3) {
    table.MissingAll("меньше 3 интервалов");
    return result;
  }
  const double start = t.front() - rr.front();
  const double end = t.back();
  result.duration = end - start;
  if (result.duration > kMaxFragmentSeconds) {
    table.MissingAll("фрагмент длиннее 7 суток");
    return result;
  }

  TimeDomain(table, t, rr, start, end, settings);
  const std::vector<double> detrended =
      settings.detrend ? hrv::SmoothnessPriorsDetrend(rr, settings.lambda) : hrv::RemoveMean(rr);
  std::string spectrumReason;
  result.spectrum = Spectrum(t, detrended, settings, &spectrumReason);
  Frequency(table, result.spectrum, spectrumReason, result.duration, settings);
  Nonlinear(table, t, rr, start, end, settings);
  return result;
}

StandardHrvResult ComputeStandardHrv(const std::vector<IntervalRecord>& list, int first, int last,
                                     const StandardHrvSettings& settings) {
  std::vector<double> times, values;
  first = std::max(first, 0);
  last = std::min(last, static_cast<int>(list.size()) - 1);
  for (int i = first; i <= last; ++i) {
    times.push_back(list[static_cast<size_t>(i)].time);
    values.push_back(list[static_cast<size_t>(i)].interval);
  }
  return ComputeStandardHrv(times, values, settings);
}

StandardHrvResult ComputeStandardHrvBetween(const std::vector<IntervalRecord>& list, double from, double to,
                                            const StandardHrvSettings& settings) {
  std::vector<double> times, values;
  for (const IntervalRecord& r : list) {
    if (r.time < from || r.time > to) continue;
    times.push_back(r.time);
    values.push_back(r.interval);
  }
  return ComputeStandardHrv(times, values, settings);
}

namespace {

// A band edge or setting with a decimal comma, as Russian texts write it.
std::string Decimal(double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, r.ptr);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string BandText(const char* name, const HrvBand& band) {
  return std::string(name) + " " + Decimal(band.lo) + "–" + Decimal(band.hi);
}

}  // namespace

std::string StandardSettingsText(const StandardHrvSettings& s) {
  std::string text = std::string(PresetName(s.preset)) + ": ";
  text += s.detrend ? "тренд по сглаживающим априорным (λ = " + Decimal(s.lambda) + ")" : "вычтено среднее";
  if (s.spectrum != HrvSpectrum::Lomb) text += ", " + Decimal(s.resampleRate) + " Гц";
  switch (s.spectrum) {
    case HrvSpectrum::Welch:
      text += ", Уэлч (окно Ханна " + Decimal(s.welchWindow) + " с, " + Decimal(s.welchOverlap * 100.0) + " %)";
      break;
    case HrvSpectrum::Lomb: text += ", Ломб–Скаргл (по интервалам в их моменты)"; break;
    case HrvSpectrum::Ar: text += ", АР Бурга (порядок " + std::to_string(s.arOrder) + ")"; break;
    case HrvSpectrum::Classic: text += ", периодограмма всего фрагмента"; break;
  }
  return text + ", " + BandText("VLF", s.vlf) + ", " + BandText("LF", s.lf) + ", " + BandText("HF", s.hf) + " Гц";
}

std::string StandardValueText(const StandardIndex& index) {
  if (!index.Present()) return "—";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, index.value, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

std::string StandardLines(const StandardHrvResult& result, const char* lineEnd) {
  std::string text = "Метод анализа = " + StandardSettingsText(result.settings) + lineEnd;
  for (const StandardIndex& index : result.indexes) {
    text += index.name;
    if (index.unit[0] != 0) text += std::string(", ") + index.unit;
    text += std::string(" (") + index.id + ") = " + StandardValueText(index);
    if (!index.Present()) text += " (" + index.reason + ")";
    if (!index.note.empty()) text += "; " + index.note;
    text += lineEnd;
  }
  return text;
}

void StandardTable(const StandardHrvResult& result, MVarArray* table) {
  table->Clear();
  table->Key().SetInt(0);
  table->Value().SetInt(0);
  for (const StandardIndex& index : result.indexes) {
    MVarArray* entry = table->Child(MVariant(MString::FromUtf8(index.id)));
    if (entry == nullptr || !index.Present()) continue;
    if (MVarArray* val = entry->Child(MVariant(u"Val"))) val->Value().SetDouble(index.value);
  }
}
