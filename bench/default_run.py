#!/usr/bin/env python3
"""ferrulecc without options against make -j over the stand-alone compiler.

For each workload of run.py, interleaved and repeated:
  ferrulecc over all sources without options (worker processes by default),
  ferrulecc -parallel=1 (one process), the stand-alone compiler once per
  source from GNU make -j N (a make file of one rule per source), and
  ferrulecc once per source from make -j N (what a per-source rule costs),
for N of 8 and the machine's cores. Wall times. --system-count N runs only
the system-header workload, with N sources. Run through bench/default_run.sh.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import WORKLOADS, Cases, prepare_workload  # noqa: E402


def timed(command, cases):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cases.work, env=cases.env, capture_output=True, text=True,
                          errors="replace")
    if done.returncode != 0:
        raise RuntimeError(f"{command[:3]} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return time.perf_counter() - start


def quoted(argument):
    # Names hold backslashes: single quotes keep them from the shell.
    return "'" + argument.replace("'", "'\\''") + "'"


def write_make_file(cases, name, program, objects):
    """One phony rule per source, each starting Program on that one source."""
    lines = ["all: " + " ".join(f"s{i}" for i in range(len(cases.sources))), ".PHONY: all", ""]
    head = " ".join(quoted(a) for a in ["wine", program] + cases.options + ["-n" + objects])
    for i, source in enumerate(cases.sources):
        lines += [f"s{i}:", f"\t@{head} {quoted(source)}", ""]
    path = os.path.join(cases.work, name)
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--backend", default="x")
    ap.add_argument("--dist", help="the dist folder whose programs run; build/dist/BACKEND by default")
    ap.add_argument("--system-count", type=int, help="only the system-header workload, N sources")
    args = ap.parse_args()
    workloads = list(WORKLOADS)
    if args.system_count:
        WORKLOADS["system"] = (["--count", str(args.system_count)],) * 2
        workloads = ["system"]
    cores = os.cpu_count()
    jobs = sorted({8, cores})
    print(f"# ferrulecc without options against make -j ({'quick' if args.quick else 'large'}), "
          f"back end comp32{args.backend}.dll, {cores} cores, {args.reps} interleaved repetitions")
    for workload in workloads:
        work, manifest = prepare_workload(args, workload)
        cases = Cases(args, work, manifest)
        bcc32_make = write_make_file(cases, "bcc32.mk", cases.bcc32, "obj_b")
        ferrule_make = write_make_file(cases, "ferrule.mk", cases.ferrulecc, "obj_f")
        runs = {
            "ferrulecc, all sources, no options": ["wine", cases.ferrulecc] + cases.options
            + ["-nobj_f"] + cases.sources,
            "ferrulecc -parallel=1, all sources": ["wine", cases.ferrulecc, "-parallel=1"]
            + cases.options + ["-nobj_f"] + cases.sources,
        }
        for n in jobs:
            runs[f"bcc32 per source, make -j{n}"] = ["make", "-s", f"-j{n}", "-f", bcc32_make]
            runs[f"ferrulecc per source, make -j{n}"] = ["make", "-s", f"-j{n}", "-f", ferrule_make]
        times = {name: [] for name in runs}
        for command in runs.values():  # warm-up: the disk cache, every program once
            timed(command, cases)
        for _ in range(args.reps):
            for name, command in runs.items():
                times[name].append(timed(command, cases))
        base = min(times["ferrulecc, all sources, no options"])
        print(f"\n## {workload}: {len(manifest['sources'])} sources\n")
        print("| build | min (median) s | / ferrulecc without options |")
        print("|---|---|---|")
        for name, seconds in times.items():
            print(f"| {name} | {min(seconds):.2f} ({statistics.median(seconds):.2f}) | "
                  f"{min(seconds) / base:.2f} |")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
