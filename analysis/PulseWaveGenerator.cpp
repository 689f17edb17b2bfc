#include "analysis/PulseWaveGenerator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Half-Gaussian pieces on either side of the centre: steep rise, slower fall.
double Bump(double x, double centre, double left, double right) {
  const double w = x < centre ? left : right;
  const double z = (x - centre) / w;
  return std::exp(-0.5 * z * z);
}

// Premature beats are single: at least this many beats lie between two.
constexpr int kPrematureSpacing = 3;

// How far before and after a sample a beat's contour still counts.
constexpr double kTailBefore = 0.5;
constexpr double kTailAfter = 5.0;

}  // namespace

std::uint64_t PulseWaveGenerator::Random::NextBits() {
  // splitmix64
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double PulseWaveGenerator::Random::Uniform() {
  // Keeps the top 53 bits, a double's full precision, and scales them by 2^-53; the largest result
  // is 1 - 2^-53, so 1 itself never comes out.
  return static_cast<double>(NextBits() >> 11) * (1.0 / 9007199254740992.0);
}

double PulseWaveGenerator::Random::Gauss() {
  // Box-Muller turns two uniform draws into two independent normal values; the second waits here
  // for the next call. A first draw of 0 is repeated below, as its logarithm would be infinite.
  if (hasSpare) {
    hasSpare = false;
    return gaussSpare;
  }
  double u1 = Uniform();
  while (u1 <= 0.0) u1 = Uniform();
  const double u2 = Uniform();
  const double r = std::sqrt(-2.0 * std::log(u1));
  gaussSpare = r * std::sin(kTwoPi * u2);
  hasSpare = true;
  return r * std::cos(kTwoPi * u2);
}

// One beat's contour over contour time tau (seconds at a 60 per minute pace):
// systolic wave, dicrotic notch, diastolic (reflected) wave and the slow run-off
// into the next beat.
double PulseWaveGenerator::BeatShape(double tau) const {
  constexpr double kSystolicPeak = 0.18;
  // The notch lies at the same fraction of the way to the diastolic peak
  // whatever the delay.
  constexpr double kNotchFraction = 0.18 / 0.28;
  const double delay = settings_.diastolicDelay;
  const double top = settings_.systolicTop;
  const double systolic = tau < kSystolicPeak ? Bump(tau, kSystolicPeak, 0.055, 0.10)
                          : tau < kSystolicPeak + top ? 1.0
                                                      : Bump(tau - top, kSystolicPeak, 0.055, 0.10);
  const double diastolic = settings_.diastolicHeight * Bump(tau, kSystolicPeak + delay, 0.09, 0.11);
  const double notch = -settings_.notchDepth * Bump(tau, kSystolicPeak + kNotchFraction * delay,
                                                    settings_.notchWidth, settings_.notchWidth);
  const double runoff = 0.2 / (1.0 + std::exp(-(tau - 0.2) / 0.04)) * std::exp(-std::max(tau, 0.0) / 0.6);
  return systolic + diastolic + notch + runoff;
}

PulseWaveGenerator::PulseWaveGenerator(const PulseWaveSettings& settings) : settings_(settings) {
  if (!(settings_.sampleRate > 0.0)) settings_.sampleRate = 100.0;
  if (!(settings_.meanRate >= 10.0)) settings_.meanRate = 10.0;
  if (settings_.meanRate > 300.0) settings_.meanRate = 300.0;
  if (!(settings_.artefactsPerMinute >= 0.0)) settings_.artefactsPerMinute = 0.0;
  settings_.diastolicHeight = std::clamp(std::isfinite(settings_.diastolicHeight) ? settings_.diastolicHeight : 0.0, 0.0, 1.0);
  settings_.diastolicDelay = std::clamp(std::isfinite(settings_.diastolicDelay) ? settings_.diastolicDelay : 0.28, 0.1, 0.6);
  settings_.notchDepth = std::clamp(std::isfinite(settings_.notchDepth) ? settings_.notchDepth : 0.0, 0.0, 1.0);
  settings_.notchWidth = std::clamp(std::isfinite(settings_.notchWidth) ? settings_.notchWidth : 0.025, 0.005, 0.2);

  beatRandom_.state = settings_.seed ^ 0x6265617473ull;
  noiseRandom_.state = settings_.seed ^ 0x6E6F697365ull;
  artefactRandom_.state = settings_.seed ^ 0x6172746566ull;
  prematureRandom_.state = settings_.seed ^ 0x7072656d61ull;
  if (!(settings_.prematurePerMinute >= 0.0)) settings_.prematurePerMinute = 0.0;
  settings_.prematureCoupling =
      std::clamp(std::isfinite(settings_.prematureCoupling) ? settings_.prematureCoupling : 0.6, 0.3, 0.95);
  settings_.prematureHeight =
      std::clamp(std::isfinite(settings_.prematureHeight) ? settings_.prematureHeight : 0.5, 0.05, 1.0);
  settings_.systolicTop = std::clamp(std::isfinite(settings_.systolicTop) ? settings_.systolicTop : 0.0, 0.0, 0.2);
  slowPhase_ = kTwoPi * beatRandom_.Uniform();
  respiratoryPhase_ = kTwoPi * beatRandom_.Uniform();
  wanderPhase_ = kTwoPi * noiseRandom_.Uniform();
  driftPhase_ = kTwoPi * noiseRandom_.Uniform();

  // Mean and span of the steady contour at the mean rate, so that the output has
  // its mean at the offset and the asked peak-to-peak height.
  const double interval = 60.0 / settings_.meanRate;
  const double stretch = std::sqrt(interval);
  double lowest = 1e9, highest = -1e9, sum = 0.0;
  const int steps = 1000;
  for (int i = 0; i < steps; ++i) {
    const double t = interval * i / steps;
    double v = 0.0;
    for (int k = -static_cast<int>(kTailAfter / interval) - 1; k <= 1; ++k)
      v += BeatShape((t - k * interval) / stretch);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
    sum += v;
  }
  contourMean_ = sum / steps;
  contourSpan_ = highest > lowest ? highest - lowest : 1.0;

  // The wave starts somewhere inside a beat.
  beats_.push_back(Beat{settings_.startTime - interval * beatRandom_.Uniform(), interval, stretch, 0.0});
  beats_.back().onset -= interval;  // one whole beat earlier, for its run-off
  beats_.back().peak = FindPeak(0);
  ExtendBeats(settings_.startTime + kTailBefore);
  nextArtefact_ = settings_.startTime;
  if (settings_.artefactsPerMinute > 0.0)
    nextArtefact_ += -std::log(1.0 - artefactRandom_.Uniform()) * 60.0 / settings_.artefactsPerMinute;
}

void PulseWaveGenerator::ExtendBeats(double until) {
  const double mean = 60.0 / settings_.meanRate;
  while (beats_.back().onset + beats_.back().interval <= until) {
    const double onset = beats_.back().onset + beats_.back().interval;
    double factor = 1.0 + settings_.slowDepth * std::sin(kTwoPi * settings_.slowFrequency * onset + slowPhase_) +
                    settings_.respiratoryDepth *
                        std::sin(kTwoPi * settings_.respiratoryFrequency * onset + respiratoryPhase_) +
                    settings_.intervalJitter * beatRandom_.Gauss();
    factor = std::clamp(factor, 0.4, 2.5);
    double interval = mean * factor;
    const bool premature = nextPremature_;
    nextPremature_ = false;
    if (sincePremature_ < 1000) ++sincePremature_;
    if (premature) {
      interval *= 2.0 - settings_.prematureCoupling;  // the compensatory pause
      sincePremature_ = 0;
    } else if (settings_.prematurePerMinute > 0.0 && sincePremature_ >= kPrematureSpacing &&
               prematureRandom_.Uniform() < settings_.prematurePerMinute * mean / 60.0) {
      interval *= settings_.prematureCoupling;  // the next beat comes early
      nextPremature_ = true;
    }
    // A beat's contour keeps the stretch of the usual interval: an early beat
    // is a smaller beat, not a faster one.
    beats_.push_back(Beat{onset, interval, std::sqrt(premature || nextPremature_ ? mean * factor : interval), 0.0});
    beats_.back().height = premature ? settings_.prematureHeight : 1.0;
    beats_.back().premature = premature;
    beats_.back().peak = FindPeak(beats_.size() - 1);
  }
}

void PulseWaveGenerator::ExtendArtefacts(double until) {
  if (settings_.artefactsPerMinute <= 0.0) return;
  while (nextArtefact_ <= until) {
    PulseArtefact a;
    a.start = nextArtefact_;
    a.duration = 0.3 + 0.9 * artefactRandom_.Uniform();
    const double size = settings_.artefactAmplitude * (0.5 + 0.5 * artefactRandom_.Uniform());
    a.amplitude = artefactRandom_.Uniform() < 0.5 ? -size : size;
    artefacts_.push_back(a);
    // The next wait starts at this artefact's end, so artefacts never overlap.
    nextArtefact_ += a.duration - std::log(1.0 - artefactRandom_.Uniform()) * 60.0 / settings_.artefactsPerMinute;
  }
}

double PulseWaveGenerator::Contour(double t) const {
  double v = 0.0;
  for (size_t k = firstActiveBeat_; k < beats_.size(); ++k) {
    const Beat& b = beats_[k];
    if (b.onset > t + kTailBefore) break;
    v += b.height * BeatShape((t - b.onset) / b.stretch);
  }
  return v;
}

// The systolic maximum of a beat's contour: a 5 ms scan around the systolic
// wave's centre, refined by a parabola. Later beats do not reach back that far.
double PulseWaveGenerator::FindPeak(size_t beat) const {
  const Beat& b = beats_[beat];
  const double centre = b.onset + 0.18 * b.stretch, step = 0.005;
  double best = centre, top = -1e9;
  for (double t = centre - 0.1 * b.stretch; t <= centre + 0.1 * b.stretch; t += step) {
    const double v = Contour(t);
    if (v > top) top = v, best = t;
  }
  const double a = Contour(best - step), c = Contour(best + step);
  const double curvature = a - 2 * top + c;
  // The parabola's top lies 0.5 * (a - c) / curvature steps from best: a = 0.98, top = 1.00, c =
  // 0.99 give 0.5 * -0.01 / -0.03 = 0.17 steps, about 0.8 ms later. The clamp matters at the
  // scan's edge, where a neighbour may be higher; without a downward curve the scanned point
  // stands.
  return curvature < 0 ? best + std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) * step : best;
}

double PulseWaveGenerator::NextTime() const {
  // Derived from the count rather than summed step by step, so rounding errors do not pile up over
  // a long run.
  return settings_.startTime + static_cast<double>(produced_) / settings_.sampleRate;
}

double PulseWaveGenerator::Next(double* time) {
  const double t = NextTime();
  ExtendBeats(t + kTailBefore);
  while (firstActiveBeat_ + 1 < beats_.size() && beats_[firstActiveBeat_].onset < t - kTailAfter)
    ++firstActiveBeat_;
  ExtendArtefacts(t);

  const double breathing = std::sin(kTwoPi * settings_.respiratoryFrequency * t + respiratoryPhase_);
  const double height = settings_.amplitude * (1.0 + settings_.amplitudeModulation * breathing);
  double x = settings_.offset + height * (Contour(t) - contourMean_) / contourSpan_;
  x += settings_.baselineWander *
       (std::sin(kTwoPi * settings_.respiratoryFrequency * t + respiratoryPhase_ + wanderPhase_) +
        0.3 * std::sin(kTwoPi * 0.03 * t + driftPhase_));
  for (auto it = artefacts_.rbegin(); it != artefacts_.rend(); ++it) {
    if (it->start + it->duration < t - 2.0) break;
    if (t >= it->start && t < it->start + it->duration) {
      const double s = std::sin(kPi * (t - it->start) / it->duration);
      x += it->amplitude * s * s;
    }
  }
  if (settings_.noise > 0.0) x += settings_.noise * noiseRandom_.Gauss();
  for (const PulseDropout& d : settings_.dropouts) {
    if (t < d.start || t >= d.start + d.duration) continue;
    if (d.kind == PulseDropout::kFlat) x = d.level;
    if (d.kind == PulseDropout::kLost) x -= height * (Contour(t) - contourMean_) / contourSpan_;
    if (d.kind == PulseDropout::kNoise) {
      // Movement is slow: white noise through a one-pole low-pass (a = 0.9,
      // about 1.7 Hz at 100 per second), scaled to the asked deviation.
      motion_ = 0.9 * motion_ + std::sqrt(1 - 0.81) * d.level * noiseRandom_.Gauss();
      x += motion_;
    }
  }
  x = std::clamp(x, settings_.clipLow, settings_.clipHigh);
  if (settings_.quantise) x = FromRaw(ToRaw(x));

  ++produced_;
  if (time) *time = t;
  return x;
}

void PulseWaveGenerator::Generate(double* times, double* values, int count) {
  for (int i = 0; i < count; ++i) {
    double t;
    const double v = Next(&t);
    if (times) times[i] = t;
    if (values) values[i] = v;
  }
}

int PulseWaveGenerator::NextRaw(double* time) { return ToRaw(Next(time)); }

std::vector<PulseBeat> PulseWaveGenerator::Beats() const {
  std::vector<PulseBeat> result;
  if (produced_ == 0) return result;
  const double last = NextTime() - 1.0 / settings_.sampleRate;
  for (const Beat& b : beats_) {
    if (b.onset < settings_.startTime) continue;
    if (b.onset > last) break;
    result.push_back(PulseBeat{b.onset, b.peak, b.interval, b.premature});
  }
  return result;
}

double PulseWaveGenerator::MeanRate() const {
  const std::vector<PulseBeat> beats = Beats();
  if (beats.size() < 2) return 0.0;
  const double span = beats.back().onset - beats.front().onset;
  // n onsets enclose n - 1 intervals: onsets at 0, 0.8 and 1.6 s give 60 * 2 / 1.6 = 75.
  return span > 0.0 ? 60.0 * static_cast<double>(beats.size() - 1) / span : 0.0;
}

std::vector<PulseArtefact> PulseWaveGenerator::Artefacts() const {
  std::vector<PulseArtefact> result;
  if (produced_ == 0) return result;
  const double last = NextTime() - 1.0 / settings_.sampleRate;
  for (const PulseArtefact& a : artefacts_)
    if (a.start <= last) result.push_back(a);
  return result;
}

PulseWave PulseWaveGenerator::Make(const PulseWaveSettings& settings, double seconds) {
  PulseWaveGenerator generator(settings);
  PulseWave wave;
  const double rate = generator.Settings().sampleRate;
  const long long count = seconds > 0.0 ? static_cast<long long>(seconds * rate + 0.5) : 0;
  wave.times.resize(static_cast<size_t>(count));
  wave.values.resize(static_cast<size_t>(count));
  for (long long i = 0; i < count; ++i) wave.values[i] = generator.Next(&wave.times[i]);
  wave.beats = generator.Beats();
  wave.meanRate = generator.MeanRate();
  return wave;
}

int PulseWaveGenerator::ToRaw(double normalised) {
  if (std::isnan(normalised)) return 512;
  // Adding 0.5 before floor rounds to the nearest step. The limits are tested on the double,
  // before a conversion to int could overflow: 1.0 gives 1024 and becomes 1023.
  const double r = std::floor(normalised * 512.0 + 512.0 + 0.5);
  if (r < 0.0) return 0;
  if (r > 1023.0) return 1023;
  return static_cast<int>(r);
}

double PulseWaveGenerator::FromRaw(int raw) { return (raw - 512) / 512.0; }
