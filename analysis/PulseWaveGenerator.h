// Synthetic finger pulse wave for tests and the simulated sensor: systolic
// upstroke and peak, dicrotic notch, diastolic wave and run-off; beat-to-beat
// intervals modulated by a slow (about 0.1 Hz) and a respiratory (about 0.25 Hz)
// rhythm plus random jitter around a mean rate; respiratory baseline wander and
// amplitude modulation, white noise, optional motion artefacts and clipping.
// Output is in the normalised unit (raw - 512) / 512, quantised to the sensor's
// 10-bit steps unless told otherwise. Deterministic for a seed (own generator, no
// library distributions). The beats it produced are reported exactly, so that a
// measurement can be compared with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A stretch where the sensor delivers no pulse: a constant value (a flat line,
// or a limit of the converter: level -1 or 511/512), the pulse gone with the
// noise and wander left (a finger off the sensor), or strong noise over the
// wave (movement).
struct PulseDropout {
  enum Kind { kFlat, kLost, kNoise };
  double start;     // seconds
  double duration;  // seconds
  Kind kind = kFlat;
  double level = 0.0;  // kFlat: the value; kNoise: the movement's standard deviation
};

struct PulseWaveSettings {
  double meanRate = 75.0;          // beats per minute
  double sampleRate = 100.0;       // samples per second
  double startTime = 0.0;          // time of the first sample, seconds
  double amplitude = 0.6;          // peak-to-peak of the pulse, normalised units
  // The contour of one beat, in units of the systolic wave's height and in
  // seconds at 60 per minute (they stretch with the square root of the
  // interval): the diastolic (reflected) wave's height and its peak's delay
  // after the systolic peak, and the dicrotic notch between them, its depth and
  // width. A deep notch takes the wave below its mean between the two waves, as
  // on many finger recordings.
  double diastolicHeight = 0.42;
  double diastolicDelay = 0.28;
  double notchDepth = 0.07;
  double notchWidth = 0.025;
  double offset = 0.0;             // level of the wave's mean
  double slowDepth = 0.03;         // relative interval swing of the slow rhythm
  double slowFrequency = 0.1;      // Hz
  double respiratoryDepth = 0.04;  // relative interval swing of the breathing rhythm
  double respiratoryFrequency = 0.25;
  double intervalJitter = 0.01;    // relative random interval variation (standard deviation)
  double amplitudeModulation = 0.05;  // relative pulse-height swing with breathing
  double baselineWander = 0.05;    // breathing baseline swing, normalised units
  double noise = 0.004;            // white-noise standard deviation
  double artefactsPerMinute = 0.0;
  double artefactAmplitude = 0.8;  // largest artefact excursion
  // Broad, flat-topped systolic peaks: a plateau of this many seconds (at 60
  // per minute) at the systolic maximum, where the maximum is decided by noise.
  double systolicTop = 0.0;
  // Premature beats, single ones: how many a minute, coming after this fraction of the
  // interval, with this fraction of the usual height, followed by a
  // compensatory pause (the two intervals add up to two usual ones).
  double prematurePerMinute = 0.0;
  double prematureCoupling = 0.6;
  double prematureHeight = 0.5;
  std::vector<PulseDropout> dropouts;
  double clipLow = -1.0;           // the sensor's range: raw 0 ...
  double clipHigh = 511.0 / 512.0;  // ... raw 1023
  bool quantise = true;            // to steps of 1/512, as the sensor delivers
  std::uint64_t seed = 1;
};

struct PulseBeat {
  double onset;     // foot of the upstroke, seconds
  double peak;      // systolic peak (of the clean wave, before noise and wander), seconds
  double interval;  // to the next onset, seconds
  bool premature = false;
};

struct PulseArtefact {
  double start;     // seconds
  double duration;  // seconds
  double amplitude;  // signed excursion, normalised units
};

struct PulseWave {
  std::vector<double> times;
  std::vector<double> values;
  std::vector<PulseBeat> beats;  // onsets within the produced span
  double meanRate = 0.0;         // beats per minute over those beats
};

class PulseWaveGenerator {
public:
  explicit PulseWaveGenerator(const PulseWaveSettings& settings = PulseWaveSettings());

  // The next sample (normalised); its time goes to *time when given.
  double Next(double* time = nullptr);
  void Generate(double* times, double* values, int count);
  // The next sample as the sensor's 10-bit raw value.
  int NextRaw(double* time = nullptr);

  // Sample count produced so far and the time of the next sample.
  long long SampleCount() const { return produced_; }
  double NextTime() const;

  // Beats whose onset lies from the first to the last produced sample.
  std::vector<PulseBeat> Beats() const;
  // 60 / mean onset-to-onset interval of Beats(); 0 with fewer than two.
  double MeanRate() const;
  // Artefacts that started up to the last produced sample.
  std::vector<PulseArtefact> Artefacts() const;
  const PulseWaveSettings& Settings() const { return settings_; }

  // A whole recording of the given length in one call.
  static PulseWave Make(const PulseWaveSettings& settings, double seconds);

  // Sensor raw value (0 ... 1023, rounded) of a normalised value, and back.
  static int ToRaw(double normalised);
  static double FromRaw(int raw);

private:
  struct Random {
    std::uint64_t state;
    double gaussSpare = 0.0;
    bool hasSpare = false;
    std::uint64_t NextBits();
    double Uniform();  // [0, 1)
    double Gauss();    // mean 0, deviation 1
  };
  struct Beat {
    double onset;
    double interval;
    double stretch;  // contour time scale, sqrt(interval / 1 s)
    double peak;     // the maximum of the contour, with the earlier beats' tails
    double height = 1.0;  // of the contour
    bool premature = false;
  };

  void ExtendBeats(double until);
  void ExtendArtefacts(double until);
  double Contour(double t) const;  // raw contour summed over the beats around t
  double FindPeak(size_t beat) const;
  double BeatShape(double tau) const;

  PulseWaveSettings settings_;
  Random beatRandom_, noiseRandom_, artefactRandom_, prematureRandom_;
  bool nextPremature_ = false;
  int sincePremature_ = 1000;  // beats since the last premature one
  double motion_ = 0.0;  // the movement of a kNoise stretch
  double slowPhase_, respiratoryPhase_, wanderPhase_, driftPhase_;
  double contourMean_ = 0.0, contourSpan_ = 1.0;
  std::vector<Beat> beats_;
  size_t firstActiveBeat_ = 0;
  std::vector<PulseArtefact> artefacts_;
  double nextArtefact_ = 0.0;
  long long produced_ = 0;
};
