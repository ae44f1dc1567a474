#!/usr/bin/env python3
"""The compile cache against the same build without it.

For each workload of run.py: the build without a cache (all sources in one
call, objects cleaned first); the cold build that stores everything into an
empty store; a fresh checkout of the same project at another path
(-cache-base) built with the warm store; the least a build of all hits can
do there (bench/floor/CacheHitFloor.cpp: each source read and hashed, one
stored entry read and written as its object); and, with a build-cache server
(nginx with WebDAV on loopback, tests/cache/CacheServer.sh), the CI build
that fills the server from an empty local store and the developer's fresh
checkout that reads it read-only, again with an empty local store. Wall
times, minimum and median of the interleaved repetitions; each cached run's
report is read to show where its sources came from. Run through
bench/cache.sh.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import Cases, prepare_workload, win  # noqa: E402


def clean(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def timed(cases, work, extra):
    clean(os.path.join(work, "obj_c"))
    report = os.path.join(work, "cache-report.json")
    if os.path.exists(report):
        os.remove(report)
    command = (["wine", cases.ferrulecc] + cases.options + extra +
               ["-report=" + win(report), "-nobj_c"] + cases.sources)
    start = time.perf_counter()
    done = subprocess.run(command, cwd=work, env=cases.env, capture_output=True, text=True,
                          errors="replace")
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    with open(report) as f:
        return elapsed, json.load(f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--backend", default="x")
    ap.add_argument("--dist", help="the dist folder whose programs run; build/dist/BACKEND by default")
    ap.add_argument("--workload", action="append", choices=["synthetic", "system"])
    args = ap.parse_args()
    args.baseline = None
    print(f"# ferrulecc -cache ({'quick' if args.quick else 'large'}), back end "
          f"comp32{args.backend}.dll, {os.cpu_count()} cores, {args.reps} interleaved "
          f"repetitions, load {os.getloadavg()[0]:.1f} at the start")
    for workload in args.workload or ["synthetic", "system"]:
        work, manifest = prepare_workload(args, workload)
        cases = Cases(args, work, manifest)
        # The fresh checkout: the same project at another path.
        checkout = work + "-checkout"
        shutil.rmtree(checkout, ignore_errors=True)
        shutil.copytree(work, checkout)
        store = os.path.join(args.build, "bench", "work", f"cache-store-{workload}")

        def uncached():
            return timed(cases, work, ["-cache-"])

        def cold():
            shutil.rmtree(store, ignore_errors=True)
            return timed(cases, work, ["-cache=" + win(store), "-cache-base=" + win(work)])

        def warm():
            return timed(cases, checkout, ["-cache=" + win(store), "-cache-base=" + win(checkout)])

        hit_floor = win(os.path.join(args.build, "bench", "bin", "cachehitfloor.exe"))

        def floor():
            # The least a run of all hits can do: see bench/floor/CacheHitFloor.cpp.
            out = os.path.join(checkout, "obj_c")
            clean(out)
            start = time.perf_counter()
            done = subprocess.run(["wine", hit_floor, win(out), win(store)] + cases.sources,
                                  cwd=checkout, env=cases.env, capture_output=True, text=True)
            elapsed = time.perf_counter() - start
            if done.returncode != 0:
                raise RuntimeError(f"floor failed ({done.returncode}):\n{done.stdout}{done.stderr}")
            return elapsed, None

        server = os.path.join(args.build, "bench", "work", "cache-server")
        script = os.path.join(args.root, "tests", "cache", "CacheServer.sh")
        subprocess.run(["bash", script, "start", server], check=True, capture_output=True)
        with open(os.path.join(server, "port")) as f:
            url = f"http://127.0.0.1:{f.read().strip()}/bench/"
        local = os.path.join(args.build, "bench", "work", f"cache-local-{workload}")

        def ci_fills():
            shutil.rmtree(local, ignore_errors=True)
            shutil.rmtree(os.path.join(server, "root", "bench"), ignore_errors=True)
            return timed(cases, work, ["-cache=" + win(local), "-cache-base=" + win(work),
                                       "-cache-remote=" + url])

        def developer_reads():
            shutil.rmtree(local, ignore_errors=True)
            return timed(cases, checkout, ["-cache=" + win(local), "-cache-base=" + win(checkout),
                                           "-cache-remote=" + url, "-cache-remote-readonly"])

        runs = {"uncached": uncached, "cold": cold, "warm": warm,
                "floor of a warm build": floor, "CI fills the server": ci_fills,
                "developer reads it": developer_reads}
        times = {name: [] for name in runs}
        reports = {}
        uncached()  # warm-up: the disk cache
        for _ in range(args.reps):
            for name, run in runs.items():
                elapsed, report = run()
                times[name].append(elapsed)
                reports[name] = report
        base = min(times["uncached"])
        print(f"\n## {workload}: {len(manifest['sources'])} sources\n")
        print("| build | min (median) s | of the uncached build | hits (from the server) | misses "
              "| stored | bytes down / up |")
        print("|---|---|---|---|---|---|---|")
        for name in runs:
            r = reports[name]
            t = times[name]
            figures = (f"{r['cache_hits']} ({r['cache_remote_hits']}) | {r['cache_misses']} | "
                       f"{r['cache_stored']} | {r['cache_bytes_down']} / {r['cache_bytes_up']}"
                       if r else "- | - | - | -")
            print(f"| {name} | {min(t):.2f} ({statistics.median(t):.2f}) | {min(t) / base:.3f} | "
                  f"{figures} |")
        sys.stdout.flush()
        subprocess.run(["bash", script, "stop", server], check=True, capture_output=True)


if __name__ == "__main__":
    main()
