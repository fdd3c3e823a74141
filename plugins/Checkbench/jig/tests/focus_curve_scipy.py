#!/usr/bin/env python3
"""The reference smoothing of the focus curve: scipy's uniform_filter1d over
160 values, nearest ends, the window [x - 79, x + 80] (origin -1), of every
column. Exit 77 without SciPy. Arguments: input file (a line per pixel: the
minimum and the maximum envelope), output file (their means, the same way)."""
import sys

try:
    import numpy
    from scipy.ndimage import uniform_filter1d
except ImportError:
    sys.exit(77)

values = numpy.loadtxt(sys.argv[1], dtype=numpy.float64, ndmin=2)
means = uniform_filter1d(values, 160, axis=0, mode='nearest', origin=-1)
with open(sys.argv[2], 'w') as out:
    for row in means:
        out.write(' '.join('%.12g' % v for v in row) + '\n')
