#!/usr/bin/env python3
# Works out, apart from the program's own code, the standard heart-rate-
# variability figures of an interval series, from the published definitions and
# with numpy and scipy doing the numerical work:
#   smoothness-priors detrending (Tarvainen et al. 2002) by a sparse solve of
#   (I + l^2 D2'D2), cubic-spline resampling at 4 Hz (scipy CubicSpline,
#   natural ends), Welch (scipy.signal.welch), Lomb-Scargle
#   (scipy.signal.lombscargle, evaluated directly at every frequency), Burg AR
#   (written out after Marple 1987 in numpy), Poincare SD1/SD2, SampEn and ApEn
#   by brute force over all template pairs, DFA by numpy.polyfit per box, the
#   triangular index and TINN by an exhaustive search, SDANN and SDNN index.
# Usage: standard_hrv_reference.py SERIES  (SERIES: lines "time interval", s)
# Prints one JSON object: {"taskforce/welch": {id: value or null}, ...}.
# Exits 77 when numpy or scipy is missing, so that the test can skip itself.
import json
import math
import sys

try:
    import numpy as np
    import scipy.signal as sig
    from scipy.interpolate import CubicSpline
    from scipy.sparse import diags, identity
    from scipy.sparse.linalg import spsolve
except ImportError:
    sys.exit(77)

FS = 4.0
PRESETS = {
    "taskforce": dict(detrend=True, bands=[(0.0033, 0.04), (0.04, 0.15), (0.15, 0.4)]),
    "classic": dict(detrend=False, bands=[(0.003, 0.04), (0.04, 0.15), (0.15, 0.5)]),
}


def detrend(z, lam):
    n = len(z)
    d2 = diags([np.ones(n - 2), -2 * np.ones(n - 2), np.ones(n - 2)], [0, 1, 2], shape=(n - 2, n))
    a = (identity(n) + lam * lam * (d2.T @ d2)).tocsc()
    return z - spsolve(a, z)


def resample(t, v):
    cs = CubicSpline(t, v, bc_type="natural")
    count = int(math.floor((t[-1] - t[0]) * FS)) + 1
    return cs(t[0] + np.arange(count) / FS)


def band(freqs, psd, lo, hi):
    step = freqs[1] - freqs[0]
    sel = (freqs >= lo) & (freqs < hi)
    power = psd[sel].sum() * step
    peak = freqs[sel][np.argmax(psd[sel])] if sel.any() else 0.0
    return power, peak


def burg(x, order):
    x = np.asarray(x, float)
    n = len(x)
    f = x.copy()
    b = x.copy()
    a = np.array([1.0])
    e = np.dot(x, x) / n
    for m in range(1, order + 1):
        ff = f[m:]
        bb = b[m - 1:n - 1]
        k = -2.0 * np.dot(ff, bb) / (np.dot(ff, ff) + np.dot(bb, bb))
        a = np.concatenate([a, [0.0]])
        a = a + k * a[::-1]
        f_new = ff + k * bb
        b_new = bb + k * ff
        f[m:] = f_new
        b[m:] = b_new
        e *= 1 - k * k
    return a[1:], e


def spectrum(kind, t, det, hi):
    if kind == "lomb":
        span = t[-1] - t[0]
        step = max(1.0 / (2 * span), 1.0 / 32768)
        freqs = np.arange(int(math.floor(hi / step)) + 1) * step
        y = det - det.mean()
        p = np.zeros_like(freqs)
        p[1:] = sig.lombscargle(t - t[0], y, 2 * np.pi * freqs[1:])
        return freqs, 2 * p * span / len(y)
    even = resample(t, det)
    if kind == "welch":
        if len(even) < 1024 or (len(even) - 1024) // 512 + 1 < 2:
            return None
        return sig.welch(even, fs=FS, window="hann", nperseg=1024, noverlap=512, detrend="constant",
                         scaling="density")
    if kind == "classic":
        x = even - even.mean()
        nfft = max(4096, 1 << (len(x) - 1).bit_length())
        return sig.periodogram(x, fs=FS, window="boxcar", nfft=nfft, detrend=False, scaling="density")
    # Burg AR, order 16
    a, e = burg(even - even.mean(), 16)
    step = 1.0 / 16384
    freqs = np.arange(int(math.floor(hi / step)) + 1) * step
    z = np.exp(-2j * np.pi * np.outer(freqs / FS, np.arange(1, 17)))
    return freqs, 2 * e / FS / np.abs(1 + z @ a) ** 2


def sampen(x, m, r):
    x = np.asarray(x)
    n = len(x) - m
    tm = np.array([x[i:i + m] for i in range(n)])
    tm1 = np.array([x[i:i + m + 1] for i in range(n)])
    b = a = 0
    for i in range(n - 1):
        b += np.sum(np.max(np.abs(tm[i + 1:] - tm[i]), axis=1) <= r)
        a += np.sum(np.max(np.abs(tm1[i + 1:] - tm1[i]), axis=1) <= r)
    return -math.log(a / b) if a > 0 and b > 0 else None


def apen(x, m, r):
    x = np.asarray(x)
    def phi(mm):
        n = len(x) - mm + 1
        tm = np.array([x[i:i + mm] for i in range(n)])
        c = [np.mean(np.max(np.abs(tm - tm[i]), axis=1) <= r) for i in range(n)]
        return np.mean(np.log(c))
    return phi(m) - phi(m + 1)


def dfa_f(x, n):
    y = np.cumsum(x - np.mean(x))
    boxes = len(y) // n
    k = np.arange(n)
    res = 0.0
    for s in range(boxes):
        seg = y[s * n:(s + 1) * n]
        coef = np.polyfit(k, seg, 1)
        res += np.sum((seg - np.polyval(coef, k)) ** 2)
    return math.sqrt(res / (boxes * n))


def dfa(x, lo, hi):
    ns = np.arange(lo, hi + 1)
    fs = [dfa_f(x, n) for n in ns]
    return np.polyfit(np.log10(ns), np.log10(fs), 1)[0]


def triangular(rr):
    bins = np.floor(rr * 128).astype(int)
    first = bins.min()
    d = np.bincount(bins - first).astype(float)
    x = int(np.argmax(d))
    h = d[x]
    best_l = min(range(-1, x), key=lambda nn: sum(
        (d[t] - max(0.0, h * (t - nn) / (x - nn))) ** 2 for t in range(0, x)))
    best_r = min(range(x + 1, len(d) + 1), key=lambda mm: sum(
        (d[t] - max(0.0, h * (mm - t) / (mm - x))) ** 2 for t in range(x + 1, len(d))))
    return len(rr) / h, (best_r - best_l) / 128 * 1000


def segments(t, rr, start, end, length=300.0):
    count = int(math.floor((end - start) / length))
    k = np.floor((t - start) / length).astype(int)
    return [rr[k == s] for s in range(count)]


def figures(t, rr, preset, kind, successive=None):
    """successive[i]: interval i + 1 follows interval i (no beats left out
    between them); every pair when not given."""
    p = PRESETS[preset]
    out = {}
    if successive is None:
        successive = np.ones(len(rr) - 1, dtype=bool)
    start, end = t[0] - rr[0], t[-1]
    duration = end - start
    out["mean_rr"] = rr.mean() * 1000
    out["mean_hr"] = np.mean(60 / rr)
    out["sdnn"] = rr.std(ddof=1) * 1000
    d = np.diff(rr)[successive]
    out["rmssd"] = math.sqrt(np.mean(d * d)) * 1000
    out["pnn50"] = 100 * np.mean(np.abs(d) > 0.05)
    out["tri_index"], out["tinn"] = triangular(rr)
    if duration >= 3600:
        segs = [s for s in segments(t, rr, start, end) if len(s) >= 2]
        out["sdann"] = np.std([s.mean() for s in segs], ddof=1) * 1000
        out["sdnn_index"] = np.mean([s.std(ddof=1) for s in segs]) * 1000
    det = detrend(rr, 500.0) if p["detrend"] else rr - rr.mean()
    result = spectrum(kind, t, det, p["bands"][2][1])
    if result is not None:
        freqs, psd = result
        for name, (lo, hi) in zip(("vlf", "lf", "hf"), p["bands"]):
            out[name], out[name + "_peak"] = band(freqs, psd, lo, hi)
            out[name] *= 1e6
        tp = out["vlf"] + out["lf"] + out["hf"]
        out["tp"] = tp
        for name in ("vlf", "lf", "hf"):
            out[name + "_pct"] = 100 * out[name] / tp
        out["lf_nu"] = 100 * out["lf"] / (out["lf"] + out["hf"])
        out["hf_nu"] = 100 * out["hf"] / (out["lf"] + out["hf"])
        out["lf_hf"] = out["lf"] / out["hf"]
    sd1 = np.std(d, ddof=1) / math.sqrt(2)
    sd2 = np.std((rr[1:] + rr[:-1])[successive], ddof=1) / math.sqrt(2)
    out["sd1"], out["sd2"], out["sd2_sd1"] = sd1 * 1000, sd2 * 1000, sd2 / sd1
    if duration <= 600:
        r = 0.2 * rr.std(ddof=1)
        out["sampen"] = sampen(rr, 2, r)
        out["apen"] = apen(rr, 2, r)
    else:
        segs = [s for s in segments(t, rr, start, end) if len(s) >= 50]
        se = [sampen(s, 2, 0.2 * s.std(ddof=1)) for s in segs]
        out["sampen"] = float(np.mean([v for v in se if v is not None]))
        out["apen"] = float(np.mean([apen(s, 2, 0.2 * s.std(ddof=1)) for s in segs]))
    if len(rr) >= 16:
        out["dfa_a1"] = dfa(rr, 4, 16)
    if len(rr) >= 64:
        out["dfa_a2"] = dfa(rr, 16, 64)
    return {k: (None if v is None else float(v)) for k, v in out.items()}


def main():
    data = np.loadtxt(sys.argv[1], ndmin=2)
    t, rr = data[:, 0], data[:, 1]
    result = {}
    for preset, kind in (("taskforce", "welch"), ("taskforce", "lomb"), ("taskforce", "ar"),
                         ("classic", "classic")):
        result[preset + "/" + kind] = figures(t, rr, preset, kind)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
