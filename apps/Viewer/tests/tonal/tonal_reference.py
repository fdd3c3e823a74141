#!/usr/bin/env python3
"""Usage: tonal_reference.py FILE OUT

The tonal resolution results of a file's 24 grey patches, computed apart
from the viewer: the line fit by numpy.polyfit, the correlation by
numpy.corrcoef, the lightness formulas written out here. Writes one
"key value..." line per result to OUT with every digit a double holds; a value
that cannot be computed prints as nan."""
import math
import sys

import numpy as np


def patches(path):
    rows = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("GS") and "=" in line:
                key, value = line.split("=", 1)
                rows[int(key[2:])] = value.split()
    out = []
    for i in range(24):
        v = rows[i]
        out.append({"L": float(v[0]), "n": int(v[1]),
                    "sum": [int(v[2]), int(v[3]), int(v[4])],
                    "sq": [int(v[5]), int(v[6]), int(v[7])]})
    return out


def y_of(L):
    # The cube above L* 8, the straight part below it.
    return ((L + 16.0) / 116.0) ** 3 if L > 7.9996248 else L / 903.3


def density(L):
    return -math.log10(y_of(L))


def lightness(mean):
    v = (mean / 255.0) ** 2.2
    return v * 903.3 if v <= 0.008856 else 116.0 * v ** (1.0 / 3.0) - 16.0


def main():
    lines = []
    def print(*words):  # noqa: A001 - the results go to the output file
        lines.append(" ".join(str(w) for w in words))
    p = patches(sys.argv[1])
    mean = np.array([[q["sum"][c] / q["n"] for c in range(3)] for q in p])
    L = np.array([q["L"] for q in p])

    light = 23
    for j in range(1, 24):
        if any((mean[j, c] - mean[0, c]) / (L[j] - L[0]) > 0.2 for c in range(3)):
            light = j - 1
            break
    dark = 0
    for k in range(22, -1, -1):
        if any((mean[k, c] - mean[23, c]) / (L[k] - L[23]) > 0.2 for c in range(3)):
            dark = k + 1
            break
    print("IndexMinDynamicRange", light)
    print("IndexMaxDynamicRange", dark)
    print("IT8DynamicRange", repr(density(L[23]) - density(L[0])))
    print("ScannerDynamicRange", repr(density(L[dark]) - density(L[light])))

    dens = np.array([density(x) for x in L])
    slopes, offsets, corrs = [], [], []
    darkdev, lightdev = 0.0, 0.0
    for c in range(3):
        y = np.array([lightness(m) * 2.55 for m in mean[:, c]])
        slope, offset = np.polyfit(L, y, 1)
        r = np.corrcoef(L, y)[0, 1]
        slopes.append(slope)
        offsets.append(offset)
        corrs.append(r * r)
        dev = np.abs(y - (L * slope + offset))
        if (dens > 1.65).any():
            darkdev = max(darkdev, dev[dens > 1.65].max())
        if (dens <= 1.65).any():
            lightdev = max(lightdev, dev[dens <= 1.65].max())
    print("Slope", *map(repr, slopes))
    print("Offset", *map(repr, offsets))
    print("Correlation", *map(repr, corrs))
    print("MaxDarkDeviation", repr(darkdev))
    print("MaxLightDeviation", repr(lightdev))

    def bits(q):
        out = []
        for c in range(3):
            n = q["n"]
            var = (q["sq"][c] - q["sum"][c] ** 2 / n) / (n - 1)
            out.append(math.log2((q["sum"][c] / n) / math.sqrt(var)))
        return out
    print("BitDebthLightColor", *map(repr, bits(p[2])))
    print("BitDebthDarkColor", *map(repr, bits(p[20])))
    with open(sys.argv[2], "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
