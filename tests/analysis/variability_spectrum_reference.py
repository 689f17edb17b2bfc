#!/usr/bin/env python3
# Works out, apart from the program's own code, the band powers that
# variability_test.cpp pins for its fixed series of 400 intervals (a 0.1 Hz
# and a 0.25 Hz rhythm and a fast wobble, about 5.3 minutes): the intervals
# as the 32-bit records hold them, a natural cubic spline through them solved
# by the tridiagonal (Thomas) elimination, the 4096-point grid, its mean and
# least-squares line taken out, a Hann window, a recursive radix-2 transform,
# the tapered bins scaled to the grid's variance (Parseval), the line's
# variance added to the first bin, the cubic spline's gain divided out below
# half the mean rate, the running two-point smoothing, and the band sums in
# 0.0003 Hz steps of 32-bit reals up to half the mean rate.
# Plain Python, no packages:  python3 tests/analysis/variability_spectrum_reference.py
import cmath
import math
import struct


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


times, ivs, rates = [], [], []
t = 0.0
for i in range(400):
    iv = (0.8 + 0.04 * math.sin(2 * math.pi * 0.1 * t + 0.4) + 0.025 * math.sin(2 * math.pi * 0.25 * t + 0.4)
          + 0.01 * math.sin(7.3 * i))
    times.append(f32(t))
    ivs.append(f32(iv))
    rates.append(f32(60.0 / iv))
    t += iv
n = len(ivs)
mean_iv = 60.0 / (sum(rates) / n)
xs = times
ys = [v - mean_iv for v in ivs]

# Natural cubic spline: h_{i-1} M_{i-1} + 2 (h_{i-1} + h_i) M_i + h_i M_{i+1} = 6 (slope_i - slope_{i-1}).
h = [xs[i + 1] - xs[i] for i in range(n - 1)]
a = [0.0] * n; b = [1.0] * n; c = [0.0] * n; d = [0.0] * n
for i in range(1, n - 1):
    a[i] = h[i - 1]; b[i] = 2 * (h[i - 1] + h[i]); c[i] = h[i]
    d[i] = 6 * ((ys[i + 1] - ys[i]) / h[i] - (ys[i] - ys[i - 1]) / h[i - 1])
for i in range(1, n):
    w = a[i] / b[i - 1]
    b[i] -= w * c[i - 1]; d[i] -= w * d[i - 1]
M = [0.0] * n
M[n - 1] = d[n - 1] / b[n - 1]
for i in range(n - 2, -1, -1):
    M[i] = (d[i] - c[i] * M[i + 1]) / b[i]
M[0] = M[n - 1] = 0.0


def spline(x):
    lo, hi = 0, n - 1
    while hi - lo > 1:
        k = (lo + hi) // 2
        if xs[k] > x: hi = k
        else: lo = k
    hh = xs[hi] - xs[lo]
    A = (xs[hi] - x) / hh; B = (x - xs[lo]) / hh
    return A * ys[lo] + B * ys[hi] + ((A ** 3 - A) * M[lo] + (B ** 3 - B) * M[hi]) * hh * hh / 6


def fft(x):
    if len(x) == 1: return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    tw = [cmath.exp(-2j * math.pi * k / len(x)) * odd[k] for k in range(len(x) // 2)]
    return [even[k] + tw[k] for k in range(len(x) // 2)] + [even[k] - tw[k] for k in range(len(x) // 2)]


N = 4096
span = xs[-1] - xs[0]
step = span / (N - 1)
df = 1.0 / (N * step)
grid = [spline(xs[0] + m * step) for m in range(N)]
mean = sum(grid) / N
centre = (N - 1) / 2
slope = sum((m - centre) * (grid[m] - mean) for m in range(N)) / sum((m - centre) ** 2 for m in range(N))
res = [grid[m] - mean - slope * (m - centre) for m in range(N)]
V = sum(r * r for r in res) / N
trend = slope * slope * sum((m - centre) ** 2 for m in range(N)) / N
Z = fft([complex((0.5 - 0.5 * math.cos(2 * math.pi * m / (N - 1))) * res[m], 0) for m in range(N)])
E = sum(abs(Z[k]) ** 2 for k in range(1, N // 2))
psd = [0.0] + [V * abs(Z[k]) ** 2 / E / df for k in range(1, N // 2)]
psd[1] += trend / df
for k in range(1, N // 2):
    u = k * df * mean_iv
    if u >= 0.5: break
    gain = (math.sin(math.pi * u) / (math.pi * u)) ** 4 * 3 / (2 + math.cos(2 * math.pi * u))
    psd[k] /= gain ** 2
for i in range(1, N // 2 - 1):
    psd[i] = (psd[i - 1] + psd[i]) / 2


def power(f):
    pos = f / df
    k = int(pos)
    if pos > N // 2 - 1: return 0.0
    if k + 1 >= N // 2: return psd[-1]
    return psd[k] + (psd[k + 1] - psd[k]) * (pos - k)


bands = [0.0] * 4
top = max(0.5, min(0.5 / mean_iv, 2.5, (N // 2 - 1) * df))
f = 0.0
while f < top:
    bands[0 if f < 0.003 else 1 if f < 0.04 else 2 if f < 0.15 else 3] += power(f)
    f = f32(f + 0.0003)
bands = [x * 0.0003 for x in bands]
D = sum((v - mean_iv) ** 2 for v in ivs) / n
print("D %.12e ULF %.12e VLF %.12e LF %.12e HF %.12e TP/D %.6f" % (D, *bands, sum(bands) / D))
