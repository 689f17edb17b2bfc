// Second-order IIR sections ("biquads") and the zero-phase band-pass that the
// beat detector runs on the stored wave. The design (Biquad: coefficients,
// computed once from a cutoff and a sample rate) is kept apart from the state
// (BiquadState: what one run has seen), as the iir1 library keeps them, so one
// design serves any number of runs and lanes. Plain values, no lock, nothing
// throws; a value that is not finite poisons a run's state, so callers pass
// finite samples (the detector reads bad samples as 0).
#pragma once

// Two samples side by side, one a lane (GCC and Clang vectors): a run over
// pairs does in each lane exactly what a run over doubles does.
typedef double BiquadLanes __attribute__((vector_size(16)));

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  // The feedback of the two-sample step (BiquadState::Step2).
  double c1 = 0, c2 = 0;

  Biquad() = default;
  Biquad(double b0_, double b1_, double b2_, double a1_, double a2_)
      : b0(b0_), b1(b1_), b2(b2_), a1(a1_), a2(a2_), c1(a1_ * a1_ - a2_), c2(a1_ * a2_) {}

  // Second-order Butterworth low- and high-pass at `cutoff` Hz for `rate`
  // samples per second: the analogue prototype 1 / (s^2 + sqrt(2) s + 1)
  // taken through the bilinear transform, prewarped so that the gain at the
  // cutoff is 1/sqrt(2) exactly (Bristow-Johnson R, "Cookbook formulae for
  // audio EQ biquad filter coefficients", LPF and HPF with Q = 1/sqrt(2)).
  // The cutoff must lie between 0 and rate / 2.
  static Biquad ButterworthLowPass(double cutoff, double rate);
  static Biquad ButterworthHighPass(double cutoff, double rate);
};

// The inputs and outputs a section has seen; zero is rest.
template <class T>
struct BiquadState {
  T x1{}, x2{}, y1{}, y2{};

  T Step(const Biquad& f, T u) {
    const T y = (f.b0 * u + f.b1 * x1 + f.b2 * x2 - f.a2 * y2) - f.a1 * y1;
    x2 = x1, x1 = u, y2 = y1, y1 = y;
    return y;
  }
  // Two samples a step. Each output waits on the one before it through a
  // product and a sum, which makes the recursion the slowest part of the
  // detector; the step's second output is therefore written with the first
  // one substituted (y1 = v1 - a1 v0 + (a1^2 - a2) y[n-1] + a1 a2 y[n-2]), so
  // that both outputs wait on the previous step only: half the chain per
  // sample, the same filter (to rounding).
  void Step2(const Biquad& f, T u0, T u1, T* out0, T* out1) {
    const T v0 = f.b0 * u0 + f.b1 * x1 + f.b2 * x2;
    const T v1 = f.b0 * u1 + f.b1 * u0 + f.b2 * x1;
    const T o0 = (v0 - f.a2 * y2) - f.a1 * y1;
    const T o1 = ((v1 - f.a1 * v0) + f.c2 * y2) + f.c1 * y1;
    x2 = u0, x1 = u1, y2 = o0, y1 = o1;
    *out0 = o0, *out1 = o1;
  }
};

// Two sections in cascade over n samples in place, forward or backward, from
// rest, two samples a step (the last one alone when n is odd). T is a double,
// or BiquadLanes for two series at once: one recursion's wait is then filled
// by the other's work.
template <class T>
void RunCascade(const Biquad& first, const Biquad& second, T* x, int n, bool backward) {
  // Copies: the samples written cannot alias them, so they stay in registers.
  const Biquad f = first, g = second;
  BiquadState<T> s, t;
  const int d = backward ? -1 : 1;
  T* p = backward ? x + n - 1 : x;
  int k = 0;
  for (; k + 1 < n; k += 2, p += 2 * d) {
    T h0, h1;
    s.Step2(f, p[0], p[d], &h0, &h1);
    t.Step2(g, h0, h1, &p[0], &p[d]);
  }
  if (k < n) *p = t.Step(g, s.Step(f, *p));
}

// The cascade forward and then backward (as filtfilt does without its edge
// handling): zero phase, the gain squared. Gustafsson F, "Determining the
// initial states in forward-backward filtering", IEEE Trans Signal Process
// 1996; 44(4):988-992. Both runs start from rest: the caller takes the first
// value off, or pads the ends, so that the settling stays out of what it reads.
template <class T>
void RunZeroPhase(const Biquad& first, const Biquad& second, T* x, int n) {
  RunCascade(first, second, x, n, false);
  RunCascade(first, second, x, n, true);
}
