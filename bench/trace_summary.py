#!/usr/bin/env python3
"""Where the time of a parallel run goes, from its -trace= timeline.

For each workload of run.py: one ferrulecc -parallel=N run over all sources
with -trace=<file> (after a warm-up run for the disk cache), then a summary
of the trace: the phases of the run, the workers' start-ups, how busy the
workers were, and what the run's own process did. With --keep the traces
stay in build/bench/traces/. Run through bench/trace.sh, or give a trace
file with --summarise to summarise it alone.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import WORKLOADS, Cases, prepare_workload, win  # noqa: E402


def spans(trace):
    return [e for e in trace["traceEvents"] if e["ph"] == "X"]


def ms(us):
    return us / 1000.0


def quantiles(values):
    values = sorted(values)
    return (ms(statistics.median(values)), ms(values[int(len(values) * 0.9)]), ms(values[-1])) if values else None


def record_ways(trace, events):
    """How long a worker's outcome took from its send (the end of the worker's job) to the
    start of its arrival on the run's reader thread of that worker, and a source from the
    end of its hand-out to the start of the worker's job of it."""
    readers = {e["tid"]: int(e["args"]["name"].split()[-1]) for e in trace["traceEvents"]
               if e["ph"] == "M" and e["name"] == "thread_name"
               and e["args"]["name"].startswith("records of worker ")}
    arrivals = {}
    for e in events:
        if e["cat"] == "outcome arrival" and e["tid"] in readers:
            arrivals.setdefault(readers[e["tid"]] + 1, []).append(e["ts"])
    handouts = {(e["args"]["file"], e["args"]["worker"] + 1): e for e in events if e["cat"] == "hand-out"}
    back, there = [], []
    for job in (e for e in events if e["cat"] == "job"):
        sent = job["ts"] + job["dur"]
        later = [t for t in arrivals.get(job["pid"], []) if t >= job["ts"]]
        if later:
            back.append(min(later) - sent)
        handout = handouts.get((job["args"]["file"], job["pid"]))
        if handout:
            there.append(job["ts"] - (handout["ts"] + handout["dur"]))
    return quantiles(back), quantiles(there)


def summarise(trace, out=sys.stdout):
    events = spans(trace)
    run_lane = [e for e in events if e["pid"] == 1]
    workers = sorted({e["pid"] for e in trace["traceEvents"] if e["ph"] == "M" and e["pid"] != 1})
    end = max(e["ts"] + e["dur"] for e in events)
    compiles = [e for e in events if e["cat"] in ("compile", "precompiled header")]
    by = lambda lane, cat: [e for e in events if e["pid"] == lane and e["cat"] == cat]  # noqa: E731

    def line(label, text):
        print(f"  {label:<34} {text}", file=out)

    print(f"wall (trace start to last event end): {ms(end):.0f} ms, "
          f"{len(compiles)} compiles, {len(workers)} workers", file=out)
    prepare = by(1, "prepare")
    if prepare:
        line("run's own prepare", f"{ms(prepare[0]['dur']):.1f} ms")
    starts = sorted(by(1, "worker start"), key=lambda e: e["ts"])
    if starts:
        durations = [ms(e["dur"]) for e in starts]
        line("worker process creations", f"{len(starts)}, {statistics.median(durations):.1f} ms median, "
             f"{sum(durations):.0f} ms in all, one after another on one thread")
        line("first / last worker start", f"{ms(starts[0]['ts']):.0f} / {ms(starts[-1]['ts']):.0f} ms")
    startups, own_prepares, busy, lives, before_first, gaps, tails = [], [], [], [], [], [], []
    ready_at = []
    for lane in workers:
        up = by(lane, "start-up")
        mine = sorted(by(lane, "compile") + by(lane, "precompiled header"), key=lambda e: e["ts"])
        if up:
            startups.append(ms(up[0]["dur"]))
            ready_at.append(ms(up[0]["ts"] + up[0]["dur"]))
        own_prepares += [ms(e["dur"]) for e in by(lane, "prepare")]
        if not up:
            continue
        ready = up[0]["ts"] + up[0]["dur"]
        life = end - up[0]["ts"]
        lives.append(ms(life))
        busy.append(ms(sum(e["dur"] for e in mine)))
        if mine:
            before_first.append(ms(mine[0]["ts"] - ready))
            gaps.append(ms(sum(b["ts"] - (a["ts"] + a["dur"]) for a, b in zip(mine, mine[1:]))))
            tails.append(ms(end - (mine[-1]["ts"] + mine[-1]["dur"])))
    if startups:
        line("worker start-up (create to ready)", f"median {statistics.median(startups):.0f} ms, "
             f"min {min(startups):.0f}, max {max(startups):.0f}")
        line("  of which the worker's own prepare", f"median {statistics.median(own_prepares):.1f} ms"
             if own_prepares else "-")
        created = {e["args"]["worker"] + 1: e["ts"] + e["dur"] for e in starts}
        loading = [ms(p["ts"] - created[lane]) for lane in workers if lane in created
                   for p in by(lane, "prepare")]
        if loading:
            line("  creation returned to its own start", f"median {statistics.median(loading):.0f} ms "
                 "(the process's start under Wine, the compiler library loaded)")
        line("first / last worker ready", f"{min(ready_at):.0f} / {max(ready_at):.0f} ms")
    jobs = [e for e in events if e["pid"] != 1 and e["cat"] == "job"]
    if jobs:
        around = sum(e["dur"] for e in jobs) - sum(e["dur"] for e in compiles if e["pid"] != 1)
        line("worker's own work around compiles", f"{ms(around):.0f} ms in all, "
             f"{ms(around) / len(jobs):.2f} ms a source (folder, listing, outcome sent)")
    arrivals = [e for e in events if e["cat"] == "outcome arrival"]
    handouts = [e for e in events if e["cat"] == "hand-out"]
    if arrivals:
        line("outcome arrival to next job sent", f"median {ms(statistics.median(e['dur'] for e in arrivals)):.2f} ms, "
             f"max {ms(max(e['dur'] for e in arrivals)):.1f} (hand-out write median "
             f"{ms(statistics.median(e['dur'] for e in handouts)):.2f} ms)" if handouts else "")
    way_back, way_there = record_ways(trace, events)
    if way_back:
        line("outcome's way to the run (pipe)", "median {:.2f} ms, p90 {:.2f}, max {:.1f}".format(*way_back))
        line("source's way to a worker (pipe)", "median {:.2f} ms, p90 {:.2f}, max {:.1f}".format(*way_there))
    if lives:
        line("workers' time (start to run end)", f"{sum(lives):.0f} ms: start-up {sum(startups):.0f}, "
             f"compiling {sum(busy):.0f}, idle before first source {sum(before_first):.0f}, "
             f"between sources {sum(gaps):.0f}, after the last {sum(tails):.0f}")
        line("workers busy", f"{100 * sum(busy) / sum(lives):.0f}% of their time")
    own = [e for e in run_lane if e["cat"] in ("compile", "precompiled header")]
    replays = by(1, "replay")
    waits = by(1, "wait")
    commits = by(1, "commit")
    ends = by(1, "workers' end")
    line("run's own process", f"{len(own)} compiles {ms(sum(e['dur'] for e in own)):.0f} ms, "
         f"{len(replays)} replays {ms(sum(e['dur'] for e in replays)):.0f} ms "
         f"(waiting {ms(sum(e['dur'] for e in waits)):.0f}, commits "
         f"{ms(sum(e['dur'] for e in commits)):.0f}), automake checks "
         f"{ms(sum(e['dur'] for e in by(1, 'automake check'))):.0f} ms, the workers' end "
         f"{ms(sum(e['dur'] for e in ends)):.0f} ms")
    if commits:
        line("commit (move of outputs)", f"median {ms(statistics.median(e['dur'] for e in commits)):.2f} ms")
    if compiles:
        durations = [ms(e["dur"]) for e in compiles]
        line("compile", f"median {statistics.median(durations):.1f} ms, max {max(durations):.0f}")
        first = min(e["ts"] for e in compiles)
        last = max(e["ts"] + e["dur"] for e in compiles)
        line("first compile start / last end", f"{ms(first):.0f} / {ms(last):.0f} ms")
        line("processes compiling on average", f"{sum(e['dur'] for e in compiles) / end:.1f} over the run, "
             f"{sum(e['dur'] for e in compiles) / (last - first):.1f} from first to last compile")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root")
    ap.add_argument("--build")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--backend", default="x")
    ap.add_argument("--workers", type=int, default=os.cpu_count())
    ap.add_argument("--dist", help="the dist folder whose programs run; build/dist/BACKEND by default")
    ap.add_argument("--summarise", help="a trace file to summarise, nothing run")
    args = ap.parse_args()
    if args.summarise:
        with open(args.summarise) as f:
            summarise(json.load(f))
        return
    args.baseline = None
    traces = os.path.join(args.build, "bench", "traces")
    os.makedirs(traces, exist_ok=True)
    print(f"# ferrulecc -parallel={args.workers} -trace ({'quick' if args.quick else 'large'}), "
          f"back end comp32{args.backend}.dll, {os.cpu_count()} cores")
    for workload in ("synthetic", "system"):
        work, manifest = prepare_workload(args, workload)
        cases = Cases(args, work, manifest)
        trace_file = os.path.join(traces, workload + ".json")
        command = (["wine", cases.ferrulecc, f"-parallel={args.workers}", "-trace=" + win(trace_file)]
                   + cases.options + ["-nobj_f"] + cases.sources)
        for _ in range(2):  # the first run warms the disk cache
            start = time.perf_counter()
            done = subprocess.run(command, cwd=work, env=cases.env, capture_output=True, text=True,
                                  errors="replace")
            wall = time.perf_counter() - start
            if done.returncode != 0:
                raise RuntimeError(f"ferrulecc failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
        print(f"\n## {workload}: {len(manifest['sources'])} sources, the wine process "
              f"{wall * 1000:.0f} ms from start to end\n")
        with open(trace_file) as f:
            summarise(json.load(f))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
