#!/usr/bin/env python3
"""Speed-up of ferrulecc -parallel against the stand-alone compiler run N at a time.

For each workload (synthetic and system by default) and each N in 1, 2, 4, 8
and all cores: ferrulecc -parallel=N over all sources, and the stand-alone
compiler once per source started N at a time by xargs -P N (what make -j N
does; left out with --no-standalone). The speed-up is over -parallel=1, the
one-process loop. Beside them ferrulecc without an option, which asks for
all cores. Wall times, minimum of the interleaved repetitions, and the load
average of the machine before and after each workload (other builds may run
on it). Run through bench/parallel.sh.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import WORKLOADS, Cases, prepare_workload  # noqa: E402




def timed(command, cases, stdin=None):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cases.work, env=cases.env, input=stdin,
                          capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        raise RuntimeError(f"{command[:3]} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return time.perf_counter() - start


def run_case(cases, name, workers):
    options = cases.options
    if name in ("ferrule", "base"):
        parallel = [] if workers == 0 else [f"-parallel={workers}"]
        program = cases.ferrulecc if name == "ferrule" else cases.baseline
        return timed(["wine", program] + parallel + options + ["-nobj_f"] + cases.sources, cases)
    # One stand-alone compile per source, N at a time.
    # One name a line, taken literally (the names hold backslashes).
    command = ["xargs", "-d", "\n", "-P", str(workers), "-I{}", "wine", cases.bcc32] + options + ["-nobj_b", "{}"]
    return timed(command, cases, stdin="\n".join(cases.sources) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--backend", default="x")
    ap.add_argument("--dist", help="the dist folder whose programs run; build/dist/BACKEND by default")
    ap.add_argument("--workload", choices=sorted(WORKLOADS), action="append",
                    help="run only this workload (repeatable); synthetic and system by default")
    ap.add_argument("--no-standalone", action="store_true",
                    help="time ferrulecc only, not the stand-alone compiler")
    ap.add_argument("--baseline", help="another build's dist folder: its ferrulecc.exe timed "
                    "interleaved at each N, for a before and after")
    ap.add_argument("--counts", help="the process counts to time, comma-separated (1 is always "
                    "among them, for the speed-up); 1, 2, 4, 8 and all cores by default")
    args = ap.parse_args()
    cores = os.cpu_count()
    counts = sorted({1, 2, 4, 8, cores} if not args.counts else
                    {1} | {int(n) for n in args.counts.split(",")})
    print(f"# ferrulecc -parallel ({'quick' if args.quick else 'large'}), back end "
          f"comp32{args.backend}.dll, {cores} cores, {args.reps} interleaved repetitions")
    kinds = ("ferrule",) + (("base",) if args.baseline else ()) + \
        (() if args.no_standalone else ("bcc32",))
    for workload in args.workload or ["synthetic", "system"]:
        work, manifest = prepare_workload(args, workload)
        cases = Cases(args, work, manifest)
        runs = [("ferrule", 0)] + [(kind, n) for n in counts for kind in kinds]
        times = {r: [] for r in runs}
        run_case(cases, "ferrule", 0)  # warm-up: the disk cache
        load_before = os.getloadavg()[0]
        started = time.strftime("%H:%M", time.gmtime())
        for _ in range(args.reps):
            for r in runs:
                times[r].append(run_case(cases, *r))
        load_after = os.getloadavg()[0]
        base = min(times[("ferrule", 1)])
        print(f"\n## {workload}: {len(manifest['sources'])} sources\n")
        print(f"{started} to {time.strftime('%H:%M', time.gmtime())} UTC, load average (1 minute) "
              f"{load_before:.1f} before, {load_after:.1f} after")
        print(f"ferrulecc without an option: min {min(times[('ferrule', 0)]):.2f} s, median "
              f"{statistics.median(times[('ferrule', 0)]):.2f} s\n")
        if args.baseline:
            print(f"baseline: {args.baseline}\n")
            print("| N | baseline -parallel=N min (median) s | its speed-up | ferrulecc -parallel=N "
                  "min (median) s | speed-up over -parallel=1 | ferrulecc / baseline |")
            print("|---|---|---|---|---|---|")
            before = min(times[("base", 1)])
            for n in counts:
                fs, gs = times[("ferrule", n)], times[("base", n)]
                f, g = min(fs), min(gs)
                print(f"| {n} | {g:.2f} ({statistics.median(gs):.2f}) | {before / g:.2f} | "
                      f"{f:.2f} ({statistics.median(fs):.2f}) | {base / f:.2f} | {f / g:.2f} |")
        print("\n| N | ferrulecc -parallel=N min (median) s | speed-up over -parallel=1 | "
              "bcc32 per source, xargs -P N, min (median) s | ferrulecc / bcc32 |")
        print("|---|---|---|---|---|")
        for n in counts:
            fs, bs = times[("ferrule", n)], times.get(("bcc32", n))
            f = min(fs)
            standalone = "| - | -" if not bs else \
                f"| {min(bs):.2f} ({statistics.median(bs):.2f}) | {f / min(bs):.3f}"
            print(f"| {n} | {f:.2f} ({statistics.median(fs):.2f}) | {base / f:.2f} {standalone} |")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
