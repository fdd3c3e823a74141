#!/usr/bin/env python3
"""The reference smoothing of the focus curve: scipy's uniform_filter1d over
160 values, nearest ends, the window [x - 79, x + 80] (origin -1), of every
column. Exit 77 without SciPy. Arguments: pairs of an input file (a line per
pixel: the minimum and the maximum envelope) and an output file (their
means, the same way)."""
import sys

try:
    import numpy
    from scipy.ndimage import uniform_filter1d
except ImportError:
    sys.exit(77)

for source, target in zip(sys.argv[1::2], sys.argv[2::2]):
    values = numpy.loadtxt(source, dtype=numpy.float64, ndmin=2)
    means = uniform_filter1d(values, 160, axis=0, mode='nearest', origin=-1)
    with open(target, 'w') as out:
        for row in means:
            out.write(' '.join('%.12g' % v for v in row) + '\n')
