#!/usr/bin/env python3
"""Deflate level against size and time on saved results.

For each .xlsx given, every part is compressed again at levels 1 to 9 with zlib (the library the
engine's zip writer uses, raw deflate as in a package) and the total compressed size and CPU time
are printed per level, beside the size of the part as stored. Make the results with
`RUN_BENCH_KEEP=folder build/dev-bin/run_bench N A`.

    bench/deflate_levels.py result.xlsx [more.xlsx ...]
"""
import sys
import time
import zipfile
import zlib


def compress(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return len(c.compress(data)) + len(c.flush())


def main(paths):
    for path in paths:
        with zipfile.ZipFile(path) as z:
            parts = [(i.filename, z.read(i.filename), i.compress_size) for i in z.infolist()]
        raw = sum(len(d) for _, d, _ in parts)
        stored = sum(s for _, _, s in parts)
        biggest = max(parts, key=lambda p: len(p[1]))
        print(f"{path}: {len(parts)} parts, {raw / 1e6:.1f} MB of XML, stored {stored / 1e6:.2f} MB; "
              f"largest part {biggest[0]} {len(biggest[1]) / 1e6:.1f} MB")
        print("level  size (MB)  CPU time (ms)")
        for level in range(1, 10):
            rounds = []
            for _ in range(3):
                start = time.process_time()
                size = sum(compress(d, level) for _, d, _ in parts)
                rounds.append(time.process_time() - start)
            print(f"{level:5}  {size / 1e6:9.2f}  {sorted(rounds)[1] * 1000:13.0f}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
