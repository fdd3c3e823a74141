#!/usr/bin/env python3
"""A plain reader of .SSM spectrum files, as a station's tools read them.
Checks the head and the CR LF line ends and writes the pixel count, the
first and last wavelength and the sum of the intensities to the output
file. Arguments: .SSM file, output file."""
import sys

with open(sys.argv[1], 'rb') as f:
    data = f.read()
lines = data.split(b'\r\n')
if lines[-1] != b'':
    sys.exit('the last line has no CR LF')
lines = lines[:-1]
if lines[0] != b'Version 1':
    sys.exit('no "Version 1" head')
if any(b'\n' in line or b'\r' in line for line in lines):
    sys.exit('a line end other than CR LF')
wavelengths, intensities = [], []
for line in lines[1:]:
    wl, sep, intensity = line.decode('ascii').partition(' \t')
    if not sep:
        sys.exit('no blank and tab between the columns: %r' % line)
    wavelengths.append(float(wl))
    intensities.append(float(intensity))
with open(sys.argv[2], 'w') as out:
    out.write('%d %r %r %r\n' % (len(wavelengths), wavelengths[0], wavelengths[-1], sum(intensities)))
