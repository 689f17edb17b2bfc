#!/usr/bin/env python3
# Works out, apart from the program's own code, the histogram figures that
# variability_test.cpp pins for its fixed series of 14 intervals: the histogram
# by bins of 50 ms, a natural cubic spline through it solved by a dense
# Gaussian elimination, and the 2 % bounds found in 1 ms steps of 32-bit reals.
# Plain Python, no packages:  python3 tests/analysis/variability_reference.py
import struct
def f32(x): return struct.unpack('f', struct.pack('f', x))[0]
ivs = [0.78, 0.81, 0.84, 0.79, 0.88, 0.83, 0.77, 0.86, 0.80, 0.82, 0.91, 0.85, 0.74, 0.87]
rates = [60.0/iv for iv in ivs]
rec_rate = [f32(r) for r in rates]
rec_iv = [f32(60.0/r) for r in rates]
n = len(ivs)
rate_sum = sum(rec_rate)
S = sum(rec_iv)
hist = [0.0]*40
for iv in rec_iv:
    k = iv*20.0+0.5
    if -1 < k < 40: hist[int(k)] += 1
mean_rate = rate_sum/n
mean_iv = 60.0/mean_rate
xs = [k*0.05 for k in range(40)]
ys = [h/S for h in hist]
# natural spline: unknown M_1..M_38, M_0 = M_39 = 0
N = 40
A = [[0.0]*N for _ in range(N)]; b = [0.0]*N
A[0][0] = 1; A[N-1][N-1] = 1
for i in range(1, N-1):
    h0 = xs[i]-xs[i-1]; h1 = xs[i+1]-xs[i]
    A[i][i-1] = h0/6; A[i][i] = (h0+h1)/3; A[i][i+1] = h1/6
    b[i] = (ys[i+1]-ys[i])/h1 - (ys[i]-ys[i-1])/h0
# Gaussian elimination with partial pivoting
for c in range(N):
    p = max(range(c, N), key=lambda r: abs(A[r][c]))
    A[c], A[p] = A[p], A[c]; b[c], b[p] = b[p], b[c]
    for r in range(c+1, N):
        f = A[r][c]/A[c][c]
        if f:
            for k in range(c, N): A[r][k] -= f*A[c][k]
            b[r] -= f*b[c]
M = [0.0]*N
for r in range(N-1, -1, -1):
    M[r] = (b[r] - sum(A[r][k]*M[k] for k in range(r+1, N)))/A[r][r]
def spline(x):
    i = min(max(int(x/0.05), 0), N-2)
    while i > 0 and xs[i] > x: i -= 1
    while i < N-2 and xs[i+1] < x: i += 1
    h = xs[i+1]-xs[i]; a = (xs[i+1]-x)/h; bb = (x-xs[i])/h
    return a*ys[i]+bb*ys[i+1]+((a**3-a)*M[i]+(bb**3-bb)*M[i+1])*h*h/6
def density(x):
    v = f32(spline(x)); return 0.0 if v < 0 else v
amo = density(mean_iv)
low = 0.3
x = f32(mean_iv)
while x > 0.3:
    if density(x)/amo <= 0.02: low = x; break
    x = f32(x - 0.001)
high = 1.6
x = f32(mean_iv)
while x < 1.6:
    if density(x)/amo <= 0.02: high = x; break
    x = f32(x + 0.001)
print("mean_iv %.12f amo %.12f low %.9f high %.9f" % (mean_iv, amo, low, high))
print("MxDMn", int((high-low)*1000), "MxRMn %.12f" % (high/low), "SI", int(amo/(2*mean_iv*(high-low))*100))
print("hist", [(k, h) for k, h in enumerate(hist) if h])
