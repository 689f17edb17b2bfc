#include "analysis/BeatEdits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>

#include "core/MAssocStrings.h"
#include "core/MString.h"
#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"

const char* const BeatEdits::kPropertyKey = "BeatEdits";

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

bool TimeAllowed(double t) { return std::isfinite(t) && t >= 0.0 && t <= BeatEdits::kMaxTime; }

void AppendTime(std::string* out, double t) {
  char text[48];
  const auto r = std::to_chars(text, text + sizeof text, t, std::chars_format::fixed, 6);
  out->append(text, r.ptr);
}

// One number at `p`, moved past it; false unless it is a plain decimal number.
bool ReadTime(const char*& p, const char* end, double* t) {
  if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return false;  // no sign, no "nan", no "inf"
  const auto r = std::from_chars(p, end, *t, std::chars_format::fixed);
  if (r.ec != std::errc() || !TimeAllowed(*t)) return false;
  p = r.ptr;
  return true;
}

}  // namespace

bool BeatEdits::Make(const BeatEdit& edit) {
  if (!TimeAllowed(edit.time) || (edit.kind == BeatEdit::Kind::Move && !TimeAllowed(edit.to))) return false;
  if (edits_.size() >= kMaxEdits) return false;
  edits_.push_back(edit);
  redo_.clear();
  return true;
}

bool BeatEdits::Undo() {
  if (edits_.empty()) return false;
  redo_.push_back(edits_.back());
  edits_.pop_back();
  return true;
}

bool BeatEdits::Redo() {
  if (redo_.empty()) return false;
  edits_.push_back(redo_.back());
  redo_.pop_back();
  return true;
}

void BeatEdits::Reset(std::vector<BeatEdit> edits) {
  edits_ = std::move(edits);
  redo_.clear();
}

std::string BeatEdits::ToText() const {
  std::string out;
  out.reserve(edits_.size() * 24);
  for (const BeatEdit& e : edits_) {
    if (!out.empty()) out += ';';
    out += e.kind == BeatEdit::Kind::Add ? "a " : e.kind == BeatEdit::Kind::Delete ? "d " : "m ";
    AppendTime(&out, e.time);
    if (e.kind == BeatEdit::Kind::Move) {
      out += '>';
      AppendTime(&out, e.to);
    }
  }
  return out;
}

bool BeatEdits::Parse(const std::string& text, std::vector<BeatEdit>* out) {
  if (out == nullptr) return false;
  std::vector<BeatEdit> edits;
  if (text.empty()) {
    *out = std::move(edits);
    return true;
  }
  // Longer than kMaxEdits of the longest well-formed edits: refused unread.
  if (text.size() > kMaxEdits * 40) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    if (edits.size() >= kMaxEdits || end - p < 3 || p[1] != ' ') return false;
    BeatEdit e;
    switch (p[0]) {
      case 'a': e.kind = BeatEdit::Kind::Add; break;
      case 'd': e.kind = BeatEdit::Kind::Delete; break;
      case 'm': e.kind = BeatEdit::Kind::Move; break;
      default: return false;
    }
    p += 2;
    if (!ReadTime(p, end, &e.time)) return false;
    if (e.kind == BeatEdit::Kind::Move) {
      if (p == end || *p != '>') return false;
      ++p;
      if (!ReadTime(p, end, &e.to)) return false;
    }
    edits.push_back(e);
    if (p == end) break;
    if (*p != ';') return false;
    ++p;
  }
  *out = std::move(edits);
  return true;
}

bool BeatEdits::Load(MAssocStrings& properties) {
  const MString key = MString::FromUtf8(kPropertyKey);
  std::vector<BeatEdit> edits;
  const bool ok = !properties.Has(key, 0) || Parse(properties.Get(key, 0).Utf8(), &edits);
  Reset(ok ? std::move(edits) : std::vector<BeatEdit>());
  return ok;
}

void BeatEdits::Store(MAssocStrings& properties) const {
  const MString key = MString::FromUtf8(kPropertyKey);
  if (edits_.empty()) {
    if (properties.Has(key, 0)) properties.Remove(key, 0);
    return;
  }
  properties.Get(key, 0) = MString::FromUtf8(ToText());
}

BeatList BeatEdits::Apply(const BeatList& automatic) const {
  BeatList out;
  out.fiducial = automatic.fiducial;
  out.spans = automatic.spans;
  if (edits_.empty()) {
    out.beats = automatic.beats;
    return out;
  }
  // By fiducial time, so that an edit finds its beat and an added one its
  // place without shifting a day's hundred thousand beats each time.
  std::multimap<double, Beat> beats;
  for (const Beat& b : automatic.beats) beats.emplace_hint(beats.end(), b.fiducialTime, b);
  const auto nearest = [&beats](double t) {
    auto best = beats.end();
    double bestDistance = kMatchSeconds;
    // Either way from t, over beats already deleted, while within reach.
    for (auto it = beats.lower_bound(t); it != beats.end() && it->first - t <= bestDistance; ++it) {
      if (it->second.status == BeatStatus::Deleted) continue;
      bestDistance = it->first - t;
      best = it;
      break;
    }
    for (auto it = beats.lower_bound(t); it != beats.begin();) {
      --it;
      if (t - it->first > bestDistance) break;
      if (it->second.status == BeatStatus::Deleted) continue;
      if (t - it->first < bestDistance || best == beats.end()) best = it;
      break;
    }
    return best;
  };
  for (const BeatEdit& e : edits_) {
    if (e.kind == BeatEdit::Kind::Delete) {
      const auto it = nearest(e.time);
      if (it == beats.end()) continue;
      it->second.status = BeatStatus::Deleted;
      it->second.interval = kNone;
      continue;
    }
    Beat b;
    b.time = e.kind == BeatEdit::Kind::Move ? e.to : e.time;
    b.fiducialTime = b.time;
    if (e.kind == BeatEdit::Kind::Move) {
      const auto it = nearest(e.time);
      if (it != beats.end()) {
        b.time = it->second.time + (e.to - it->second.fiducialTime);
        beats.erase(it);
      }
    }
    b.status = BeatStatus::Edited;
    b.quality = 1.0;
    b.interval = kNone;
    beats.emplace(b.fiducialTime, b);
  }

  out.beats.reserve(beats.size());
  for (auto& entry : beats) out.beats.push_back(entry.second);
  // Intervals measured again around what the user changed. The spans are
  // sorted here and walked along with the beats.
  std::vector<UnusableSpan> spans = out.spans;
  std::sort(spans.begin(), spans.end(), [](const UnusableSpan& a, const UnusableSpan& b) { return a.from < b.from; });
  const auto spanBetween = [&spans](double from, double to) {
    // A span overlapping (from, to); few spans, and only edited stretches ask.
    auto it = std::lower_bound(spans.begin(), spans.end(), to,
                               [](const UnusableSpan& s, double t) { return s.from < t; });
    for (auto s = spans.begin(); s != it; ++s)
      if (s->to > from) return true;
    return false;
  };
  double previous = kNone;  // fiducial of the last kept beat
  bool broken = false;      // a left-out beat of the detector's since then
  bool pending = false;     // the next kept beat follows a change
  for (Beat& b : out.beats) {
    if (b.status == BeatStatus::Deleted) {
      pending = true;
      continue;
    }
    if (!IsKept(b.status)) {
      if (b.status == BeatStatus::Artefact) broken = true;
      continue;
    }
    const bool edited = b.status == BeatStatus::Edited;
    if (edited || pending) {
      b.interval = std::isfinite(previous) && !broken && !spanBetween(previous, b.fiducialTime)
                       ? b.fiducialTime - previous
                       : kNone;
    }
    pending = edited;
    broken = false;
    previous = b.fiducialTime;
  }
  return out;
}

int BeatEdits::EditedCount(const BeatList& list, double from, double to) {
  int n = 0;
  for (const Beat& b : list.beats)
    if ((b.status == BeatStatus::Edited || b.status == BeatStatus::Deleted) && b.fiducialTime >= from &&
        b.fiducialTime <= to)
      ++n;
  return n;
}

// --- Snapping to the wave ---

namespace {

// Seconds of wave read either side of a click, and how far from it a pulse
// may lie (about half the period at 60/min).
constexpr double kReadSeconds = 1.2;
constexpr double kReachSeconds = 0.5;
// A systolic peak rises above the lowest point back to the previous higher
// sample by at least this share of the wave's range around the click.
constexpr double kProminence = 0.4;
// The upstroke lies within this many seconds before its peak.
constexpr double kUpstrokeSeconds = 0.3;

// The vertex of the parabola through three equally spaced values, as an
// offset from the middle one (-0.5 ... 0.5).
double Vertex(double y0, double y1, double y2) {
  const double d = y0 - 2.0 * y1 + y2;
  if (!(std::fabs(d) > 1e-12)) return 0.0;
  return std::clamp(0.5 * (y0 - y2) / d, -0.5, 0.5);
}

}  // namespace

double SnapToPulse(const double* values, int n, double t0, double period, double click,
                   const std::string& fiducial) {
  if (values == nullptr || n < 5 || !(period > 0) || !std::isfinite(t0) || !std::isfinite(click)) return click;
  double lo = values[0], hi = values[0];
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) return click;
    lo = std::min(lo, values[i]);
    hi = std::max(hi, values[i]);
  }
  const double range = hi - lo;
  if (!(range > 1e-4)) return click;
  // Prominent local maxima, the nearest to the click.
  int peak = -1;
  double peakDistance = kReachSeconds;
  for (int i = 1; i + 1 < n; ++i) {
    if (!(values[i] >= values[i - 1] && values[i] > values[i + 1])) continue;
    const double distance = std::fabs(t0 + i * period - click);
    if (distance > peakDistance) continue;
    double base = values[i];
    for (int j = i - 1; j >= 0 && values[j] <= values[i]; --j) base = std::min(base, values[j]);
    if (values[i] - base < kProminence * range) continue;
    peak = i;
    peakDistance = distance;
  }
  if (peak < 0) return click;
  const bool slope = fiducial.find("slope") != std::string::npos || fiducial.find("upstroke") != std::string::npos;
  if (!slope) return t0 + (peak + Vertex(values[peak - 1], values[peak], values[peak + 1])) * period;
  // The steepest rise before the peak: difference k lies between samples k and k + 1.
  const int first = std::max(0, peak - static_cast<int>(kUpstrokeSeconds / period));
  int steepest = -1;
  for (int k = first; k < peak; ++k)
    if (steepest < 0 || values[k + 1] - values[k] > values[steepest + 1] - values[steepest]) steepest = k;
  if (steepest < 0) return click;
  double offset = 0.0;
  if (steepest > 0 && steepest + 2 < n) {
    offset = Vertex(values[steepest] - values[steepest - 1], values[steepest + 1] - values[steepest],
                    values[steepest + 2] - values[steepest + 1]);
  }
  return t0 + (steepest + 0.5 + offset) * period;
}

double SnapToPulse(PGFiles& record, double click, const std::string& fiducial) {
  if (!record.IsOpen() || !std::isfinite(click) || !record.SeekTime(std::max(0.0, click - kReadSeconds))) return click;
  constexpr int kMax = 400;
  double values[kMax];
  double times[kMax];
  const int n = record.ReadSamples(values, times, kMax);
  // Up to the end of the reach only, and from one stretch of steady time.
  int used = 0;
  while (used < n && times[used] <= click + kReadSeconds) ++used;
  if (used < 5) return click;
  const double period = (times[used - 1] - times[0]) / (used - 1);
  if (!(period > 0)) return click;
  return SnapToPulse(values, used, times[0], period, click, fiducial);
}

int ApplyStoredEdits(MAssocStrings& properties, VariabilityInfo& info) {
  BeatEdits edits;
  if (!edits.Load(properties)) return -1;
  if (edits.Empty() || info.Source() != BeatSource::Pulse) return 0;
  info.UseBeats(edits.Apply(info.Beats()), info.Source(), info.Correction());
  return static_cast<int>(edits.Edits().size());
}
