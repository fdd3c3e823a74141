"""Checks that a file holds the USB 3 check's pattern: byte i is (i + (i >> 8)) mod 256, 4 MiB."""
import sys

data = open(sys.argv[1], "rb").read()
want = bytes((i + (i >> 8)) & 0xFF for i in range(4 * 1024 * 1024))
if data != want:
    wrong = next((i for i in range(min(len(data), len(want))) if data[i] != want[i]), min(len(data), len(want)))
    print(f"pattern differs: length {len(data)}, first difference at {wrong}")
    sys.exit(1)
