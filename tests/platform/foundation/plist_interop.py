#!/usr/bin/env python3
"""Reads and writes XML property lists with Python's plistlib, so tests can check that our files are read
by an independent reader and that its files load in ours.

  plist_interop.py describe FILE        print FILE's values, one line per value (see describe())
  plist_interop.py sample FILE          write a sample of every value type to FILE, print its description
  plist_interop.py json FILE TEXT       write the JSON value TEXT to FILE as a property list

A description line is "<path> <type> <value>": dictionary keys and array indexes form the path; strings,
keys and data are hex of their bytes, reals the hex of their IEEE bits, dates seconds since 1970.
"""
import calendar
import datetime
import json
import plistlib
import struct
import sys


def describe(value, path, out):
    if isinstance(value, dict):
        out.append(f"{path or '/'} dict {len(value)}")
        for key, item in value.items():
            describe(item, f"{path}/{key.encode().hex()}", out)
    elif isinstance(value, list):
        out.append(f"{path or '/'} array {len(value)}")
        for index, item in enumerate(value):
            describe(item, f"{path}/{index}", out)
    elif isinstance(value, bool):
        out.append(f"{path} boolean {'true' if value else 'false'}")
    elif isinstance(value, int):
        out.append(f"{path} integer {value}")
    elif isinstance(value, float):
        out.append(f"{path} real {struct.pack('>d', value).hex()}")
    elif isinstance(value, str):
        out.append(f"{path} string {value.encode().hex()}")
    elif isinstance(value, bytes):
        out.append(f"{path} data {value.hex()}")
    elif isinstance(value, datetime.datetime):
        out.append(f"{path} date {calendar.timegm(value.timetuple())}")
    else:
        raise TypeError(f"unexpected {type(value)} at {path}")


def print_description(value):
    lines = []
    describe(value, "", lines)
    print("\n".join(lines))


SAMPLE = {
    "count": 42,
    "negative": -9223372036854775808,
    "largest": 9223372036854775807,
    "ratio": 0.1,
    "huge": 1.5e300,
    "on": True,
    "off": False,
    "name": "Kätzchen & <Maus> \"x\" 'y' 🐱",
    "spaces": "  padded\ttext\n",
    "empty": "",
    "when": datetime.datetime(2024, 2, 29, 23, 59, 58),
    "bytes": bytes(range(0, 256, 7)),
    "nothing": b"",
    "list": [1, "two", [3.25, {}], []],
    "nested": {"inner": {"deep": [True]}},
}


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "describe":
        with open(path, "rb") as f:
            print_description(plistlib.load(f))
    elif mode == "sample":
        with open(path, "wb") as f:
            plistlib.dump(SAMPLE, f, fmt=plistlib.FMT_XML, sort_keys=False)
        print_description(SAMPLE)
    elif mode == "json":
        with open(path, "wb") as f:
            plistlib.dump(json.loads(sys.argv[3]), f, fmt=plistlib.FMT_XML, sort_keys=False)
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
