#!/usr/bin/env python3
"""Reads a module's result ini as the factory's tools read it (configparser,
key names kept as written, no interpolation) and writes the keys and values
of section MeasureWavelength, one "key=value" line each in file order.
Arguments: result ini, output file."""
import configparser
import sys

parser = configparser.ConfigParser(interpolation=None, delimiters=('=',))
parser.optionxform = str
with open(sys.argv[1], encoding='ascii') as f:
    parser.read_file(f)
with open(sys.argv[2], 'w', encoding='ascii') as out:
    for key, value in parser.items('MeasureWavelength'):
        out.write('%s=%s\n' % (key, value))
