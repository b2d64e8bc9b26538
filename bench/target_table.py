#!/usr/bin/env python3
"""Prints the table of run speeds against their targets from one sitting of the benchmarks.

Runs build/dev-bin/run_bench (methods A, B and E over 1,000 forms; C over 200; A over 10,000 once),
check_bench (the sheet check) and compare_bench (the form comparison), each several times, and
prints the median of each figure beside the figures measured before the runs read ahead and the
target. The machine may be shared: beside the wall-clock rate it prints the process's CPU time,
which other programs on the machine do not change (with reading ahead a run uses both cores, so
its CPU time can exceed its wall time).

    bench/target_table.py [--build build] [--rounds 3] [--skip-10000] [--markdown]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

# What the same benchmarks measured before the runs read ahead (README: run, sheet check and form
# comparison figures), and the targets.
ROWS = [
    # key, work, before (workbooks/s), target (workbooks/s)
    ("A", "method A, 1,000 forms", 820, 2000),
    ("B", "method B, 1,000 forms", 1200, 2500),
    ("C", "method C, 200 forms", 570, 1000),
    ("E", "method E, 1,000 forms", 1700, 3000),
    ("check", "sheet check, 1,000 forms", 1500, 3000),
    ("compare", "form comparison, 1,000 forms", 1070, 2000),
]

RUN_LINE = re.compile(
    r"method (\w)\s+(\d+) workbooks\s+([\d.]+) s\s+([\d.]+) workbooks/s\s+\(CPU ([\d.]+) s: ([\d.]+) workbooks/s\)"
    r"\s+peak RSS\s+([\d.]+) MB\s+result [\d.]+ MB\s+run thread CPU ([\d.]+) s")
CHECK_LINE = re.compile(r"round \d+\s+(\d+) workbooks\s+([\d.]+) s\s+([\d.]+) workbooks/s\s+\(CPU\s+([\d.]+) s")
COMPARE_LINE = re.compile(r"form comparison\s+(\d+) workbooks\s+([\d.]+) s\s+([\d.]+) workbooks/s\s+\(CPU ([\d.]+) s")


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    if done.returncode != 0:
        sys.stderr.write(f"{' '.join(command)} failed ({done.returncode}):\n{done.stderr}\n")
        sys.exit(1)
    return done.stdout


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--skip-10000", action="store_true")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    args = parser.parse_args()
    bin_dir = os.path.join(args.build, "dev-bin")

    samples = {key: {"wall": [], "cpu": [], "rate": [], "rss": [], "thread": []} for key, *_ in ROWS}

    def add(key, count, seconds, cpu, rss=None, thread=None):
        samples[key]["wall"].append(seconds)
        samples[key]["cpu"].append(cpu)
        samples[key]["rate"].append(count / seconds)
        if rss is not None:
            samples[key]["rss"].append(rss)
        if thread is not None:
            samples[key]["thread"].append(count / thread)

    for round_ in range(args.rounds):
        for count, methods in ((1000, "ABE"), (200, "C")):
            for m in RUN_LINE.finditer(run([os.path.join(bin_dir, "run_bench"), str(count), methods])):
                add(m.group(1), int(m.group(2)), float(m.group(3)), float(m.group(5)), float(m.group(7)),
                    float(m.group(8)))
        for m in COMPARE_LINE.finditer(run([os.path.join(bin_dir, "compare_bench"), "1000"])):
            add("compare", int(m.group(1)), float(m.group(2)), float(m.group(4)))
        print(f"round {round_ + 1} of {args.rounds} done", file=sys.stderr)
    for m in CHECK_LINE.finditer(run([os.path.join(bin_dir, "check_bench"), "1000", str(args.rounds)])):
        add("check", int(m.group(1)), float(m.group(2)), float(m.group(4)))

    big = None
    if not args.skip_10000:
        m = RUN_LINE.search(run([os.path.join(bin_dir, "run_bench"), "10000", "A"]))
        big = (float(m.group(3)), float(m.group(5)), float(m.group(7)))

    def fmt(value, digits=0):
        return f"{value:,.{digits}f}"

    # A run's own thread is its critical path when the reader has a core of its own: workbooks per
    # second of that thread's CPU time is what the run does on an otherwise idle 2-core machine.
    header = ["work", "before (/s)", "target (/s)", "now: wall (/s)", "now: time (s)", "now: CPU (s)",
              "now: per run-thread CPU s (/s)", "met (wall)"]
    rows = []
    for key, work, before, target in ROWS:
        s = samples[key]
        rate = median(s["rate"])
        thread = fmt(median(s["thread"])) if s["thread"] else ""
        rows.append([work, fmt(before), f"≥ {fmt(target)}", fmt(rate), fmt(median(s["wall"]), 2),
                     fmt(median(s["cpu"]), 2), thread, "yes" if rate >= target else "no"])
    a_rss = median(samples["A"]["rss"])
    rows.append(["peak memory, A at 1,000", "77 MB", "≤ 100 MB", f"{a_rss:.0f} MB", "", "", "",
                 "yes" if a_rss <= 100 else "no"])
    if big:
        a_time = median(samples["A"]["wall"])
        ratio = big[0] / a_time
        rows.append(["A at 10,000: time", "", "≤ 10.5 × A at 1,000", f"{ratio:.1f} ×", fmt(big[0], 2),
                     fmt(big[1], 2), "", "yes" if ratio <= 10.5 else "no"])
        rows.append(["A at 10,000: peak memory", "", "≤ 300 MB", f"{big[2]:.0f} MB", "", "", "",
                     "yes" if big[2] <= 300 else "no"])

    load = os.getloadavg()
    print(f"medians of {args.rounds} rounds; load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on "
          f"{os.cpu_count()} cores")
    if args.markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for r in rows:
            print("| " + " | ".join(r) + " |")
    else:
        widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
        for r in [header] + rows:
            print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


if __name__ == "__main__":
    main()
