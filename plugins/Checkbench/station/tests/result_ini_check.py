"""Reads a result ini with configparser and compares one section with the
expected keys and values (a JSON list of [key, value] pairs, in file order).
Exit status 0 when they agree, 1 (with the difference) when not."""
import configparser
import json
import sys


def main():
    ini_path, section, expected_path = sys.argv[1:4]
    parser = configparser.ConfigParser(interpolation=None, strict=True, delimiters=("=",))
    parser.optionxform = str  # keys keep their case
    with open(ini_path, encoding="utf-8", newline="") as f:
        parser.read_file(f)
    with open(expected_path, encoding="utf-8") as f:
        expected = [tuple(pair) for pair in json.load(f)]
    found = list(parser.items(section))
    if found != expected:
        print("found:   ", found)
        print("expected:", expected)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
