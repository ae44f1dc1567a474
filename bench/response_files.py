#!/usr/bin/env python3
"""Times the parse of large response files: ferrulecc -q -tlib @file, which
parses and lists the names but compiles nothing, against the start-up alone
(ferrulecc -q -tlib). Prints minimum and median wall times; asserts nothing.

Files of 100,000 lines each, under <build>/bench/work/rsp:
  options   options only: consumed (-q, -D...) and kept (-w-par, -O2)
  mixed     names and options alternating; the names are of missing files
  repeated  one missing name on every line (a list of duplicates)
"""
import argparse
import os
import statistics
import subprocess
import time

LINES = 100000


def write(path, lines):
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines))


def make_files(folder):
    os.makedirs(folder, exist_ok=True)
    options = ["-q", "-DNAME{i}=1", "-w-par", "-O2"]
    files = {
        "options": [options[i % 4].format(i=i) for i in range(LINES)],
        "mixed": [f"src\\file{i}.cpp" if i % 2 else options[(i // 2) % 4].format(i=i)
                  for i in range(LINES)],
        "repeated": ["missing.cpp"] * LINES,
    }
    for name, lines in files.items():
        write(os.path.join(folder, name + ".rsp"), lines)
    return list(files)


def run(exe, folder, args):
    start = time.perf_counter()
    subprocess.run(["wine", exe] + args, cwd=folder, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--backend", default="x")
    options = parser.parse_args()
    exe = os.path.join(options.build, "dist", options.backend, "ferrulecc.exe")
    folder = os.path.join(options.build, "bench", "work", "rsp")
    cases = [("startup", ["-q", "-tlib"])]
    cases += [(name, ["-q", "-tlib", "@" + name + ".rsp"]) for name in make_files(folder)]
    times = {name: [] for name, _ in cases}
    for _ in range(options.reps):  # interleaved
        for name, args in cases:
            times[name].append(run(exe, folder, args))
    print(f"| case ({LINES:,} lines) | min s | median s | min s beyond start-up |")
    print("|---|---|---|---|")
    base = min(times["startup"])
    for name, _ in cases:
        print(f"| {name} | {min(times[name]):.2f} | {statistics.median(times[name]):.2f} | "
              f"{min(times[name]) - base:.2f} |")


if __name__ == "__main__":
    main()
