#!/usr/bin/env python3
"""Compares two of the soak's mapping dumps (OUT/smaps/NNN-rRR-scene, copies of /proc/PID/smaps taken right after a
scene closed): resident size per group of mappings (a named file, [heap], the allocator's thread heaps, thread
stacks, other anonymous mappings by size) and the anonymous mappings whose resident size changed the most.

Usage: bench/soak/smapsdiff.py OLD NEW [--top 15]
       bench/soak/smapsdiff.py --series DIR   (one line per dump: resident size per group)
"""
import argparse
import os
import re
from collections import defaultdict

HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")
ARENA = 64 << 20  # the allocator's thread heaps are reserved 64 MB at a time, 64 MB aligned
MB = 1024.0


def read(path):
    """[(start, end, perms, name, rss_kb)] in address order."""
    maps = []
    with open(path) as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                maps.append([int(m[1], 16), int(m[2], 16), m[3], m[4].strip(), 0])
            elif line.startswith("Rss:") and maps:
                maps[-1][4] = int(line.split()[1])
    return maps


def group(maps):
    """A group name per mapping: named files by name, anonymous mappings by what their shape says they are."""
    names = []
    for i, (start, end, perms, name, _) in enumerate(maps):
        size = end - start
        if name:
            names.append(os.path.basename(name) if not name.startswith("[") else name)
        elif start % ARENA == 0 and size <= ARENA and (i + 1 == len(maps) or maps[i + 1][0] != end
                                                          or maps[i + 1][3] or size + maps[i + 1][1]
                                                          - maps[i + 1][0] <= ARENA):
            names.append("thread heap (64 MB aligned)")
        elif i > 0 and maps[i - 1][0] % ARENA == 0 and maps[i - 1][1] == start and not maps[i - 1][3] \
                and end - maps[i - 1][0] <= ARENA:
            names.append("thread heap (64 MB aligned)")
        elif perms.startswith("rw") and i > 0 and maps[i - 1][1] == start and maps[i - 1][2] == "---p" \
                and maps[i - 1][1] - maps[i - 1][0] <= 64 << 10 and size in (8 << 20, (8 << 20) - 4096, 2 << 20):
            names.append(f"thread stack {size >> 20} MB")
        else:
            mb = size / (1 << 20)
            bucket = "< 1 MB" if mb < 1 else "1-4 MB" if mb < 4 else "4-16 MB" if mb < 16 else ">= 16 MB"
            names.append(f"anon {perms} {bucket}")
    return names


def totals(maps):
    out = defaultdict(int)
    for g, m in zip(group(maps), maps):
        out[g] += m[4]
    return out


def diff(old_path, new_path, top):
    old, new = read(old_path), read(new_path)
    a, b = totals(old), totals(new)
    print(f"{'group':40s} {'old MB':>8s} {'new MB':>8s} {'change':>8s}")
    rows = sorted(set(a) | set(b), key=lambda g: -abs(b.get(g, 0) - a.get(g, 0)))
    small = [0, 0]
    for g in rows:
        if abs(b.get(g, 0) - a.get(g, 0)) < 256 and max(a.get(g, 0), b.get(g, 0)) < 4096:
            small[0] += a.get(g, 0)
            small[1] += b.get(g, 0)
        elif a.get(g, 0) or b.get(g, 0):
            print(f"{g[:40]:40s} {a.get(g, 0) / MB:8.1f} {b.get(g, 0) / MB:8.1f} {(b.get(g, 0) - a.get(g, 0)) / MB:+8.1f}")
    print(f"{'the rest (each < 4 MB, change < 0.25 MB)':40s} {small[0] / MB:8.1f} {small[1] / MB:8.1f} "
          f"{(small[1] - small[0]) / MB:+8.1f}")
    print(f"{'all':40s} {sum(a.values()) / MB:8.1f} {sum(b.values()) / MB:8.1f} "
          f"{(sum(b.values()) - sum(a.values())) / MB:+8.1f}")
    by_start = {m[0]: m for m in old}
    changes = []
    for g, m in zip(group(new), new):
        if m[3] and not m[3].startswith("["):
            continue
        was = by_start.get(m[0])
        before = was[4] if was and was[1] == m[1] else (was[4] if was else 0)
        tag = "" if was and was[1] == m[1] else (" (resized)" if was else " (new)")
        changes.append((m[4] - before, m, before, g + tag))
    gone = {m[0] for m in new}
    for m in old:
        if m[0] not in gone and (not m[3] or m[3].startswith("[")):
            changes.append((-m[4], m, m[4], "gone"))
    print(f"\nanonymous mappings that changed most (top {top}):")
    for d, m, before, g in sorted(changes, key=lambda c: -abs(c[0]))[:top]:
        print(f"  {m[0]:012x}-{m[1]:012x} {(m[1] - m[0]) / (1 << 20):7.1f} MB  rss {before / MB:7.1f} -> "
              f"{(m[4] if g != 'gone' else 0) / MB:7.1f} ({d / MB:+.1f})  {g}")


def series(folder):
    dumps = sorted(os.listdir(folder))
    tables = [(d, totals(read(os.path.join(folder, d)))) for d in dumps]
    keys = defaultdict(int)
    for _, t in tables:
        for g, v in t.items():
            keys[g] = max(keys[g], v)
    shown = [g for g, v in sorted(keys.items(), key=lambda kv: -kv[1]) if v > 2048][:9]
    print(f"{'dump':24s} {'all':>7s} " + " ".join(f"{g[:12]:>12s}" for g in shown))
    for d, t in tables:
        print(f"{d[:24]:24s} {sum(t.values()) / MB:7.1f} " + " ".join(f"{t.get(g, 0) / MB:12.1f}" for g in shown))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old", nargs="?")
    parser.add_argument("new", nargs="?")
    parser.add_argument("--top", type=int, default=15)
    parser.add_argument("--series", default=None)
    args = parser.parse_args()
    if args.series:
        series(args.series)
    else:
        diff(args.old, args.new, args.top)


if __name__ == "__main__":
    main()
