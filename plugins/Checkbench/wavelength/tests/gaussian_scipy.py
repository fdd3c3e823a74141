#!/usr/bin/env python3
"""The reference smoothing: scipy's gaussian_filter1d (sigma 4, nearest
ends, truncated at 2.5 sigma, i.e. 10 taps each side). Exit 77 without
SciPy. Arguments: input file (one value a line), output file."""
import sys

try:
    import numpy
    from scipy.ndimage import gaussian_filter1d
except ImportError:
    sys.exit(77)

values = numpy.loadtxt(sys.argv[1], dtype=numpy.float64)
smoothed = gaussian_filter1d(values, 4, mode='nearest', truncate=2.5)
with open(sys.argv[2], 'w') as out:
    for v in smoothed:
        out.write('%.9g\n' % v)
