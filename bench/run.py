#!/usr/bin/env python3
"""Runs the benchmark cases interleaved and prints one table per workload.

Workloads: synthetic and system (by default; see the README), and with
--workload bigheader ten sources that include one shared header of 36,000
lines (about 2.5 MB), the case of a whole-file cache that holds large files.

Cases, all under the same warm Wine server:
  1 bcc32-all       the stand-alone compiler, all sources in one process
  2 bcc32-each      the stand-alone compiler once per source, as make would
  3 ferrule-all     ferrulecc, all sources in one process
  3r ferrule-report ferrule-all with -report and -report=<file>: the cost of
                    the run report, side by side with case 3
  3b ferrule-base   with --baseline DIR: case 3 with the ferrulecc.exe of DIR,
                    another build's dist folder, interleaved with case 3
  4 automake-clean  ferrulecc -automake with nothing changed
  4f automake-floor automakefloor: reads each of case 4's objects once and asks
                    the date of every distinct recorded file once; the least
                    any check of unchanged objects must do
  5 automake-touch  ferrulecc -automake after touching a header that about a
                    tenth of the sources include
  0 startup         ferrulecc with no source (exits with E2266): what Wine and
                    the program's start-up cost, to read the other rows against
  8 pch-each        system headers only: the stand-alone compiler once per
                    source, each source with "#pragma hdrstop" behind its
                    includes, the first writing a shared -H= file and the rest
                    using it with -Hu, as users run it today
  9 pch-managed     system headers only: ferrulecc -pch= over a header that
                    includes the four system headers, the sources without
                    includes of their own (rebuilt in the warm-up, up to date
                    in the timed runs)
  6 limit           memhost: the same library with every file served from
                    memory (its own timed pass; wall time includes start-up)
  6w limit-write    memhost --objects=DIR: as case 6, and the objects written to
                    disk in the driver's 512 KiB blocks
  7 ferrule-nopatch ferrulecc as in case 3 with FERRULECC_NOPATCH=1: neither
                    msvcrt.dll nor the back end patched; its objects are
                    compared with case 3's
The file-system counts come from one extra run per case under strace, on the
Wine process tree and on the Wine server (which performs the opens); "pch
opens" are the opens of the precompiled-header file among them.
"""
import argparse
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

WORKLOADS = {
    # name: (generator arguments, quick generator arguments)
    "synthetic": (["--sources", "400", "--headers", "30", "--dirs", "8", "--header-lines", "150"],
                  ["--sources", "20", "--headers", "8", "--dirs", "6", "--header-lines", "60"]),
    "system": (["--count", "40"], ["--count", "4"]),
    "bigheader": (["--count", "10"], ["--count", "3"]),
}
# Lines of the one header every source of the "bigheader" workload includes:
# a project's shared header of some 36,000 lines, about 2.5 MB.
BIG_HEADER_LINES = 36000
SYSTEM_HEADERS = ["windows.h", "stdio.h", "string.h", "stdlib.h"]
MINGW_INCLUDE = "Z:\\usr\\share\\mingw-w64\\include"


def toolchain_include():
    """The toolchain's own header folder (mm_malloc.h, stdarg.h ...), searched first."""
    path = subprocess.run(["i686-w64-mingw32-gcc-posix", "-print-file-name=include"],
                          capture_output=True, text=True, check=True).stdout.strip()
    return win(path)


def win(path):
    return "Z:" + path.replace("/", "\\")


def make_system_project(out, count):
    # Three forms of the same sources: with their includes (C), with the
    # includes and a header stop (for -H=/-Hu), and bare (the managed header
    # brings the includes), both C++.
    forms = {"src": "".join(f"#include <{h}>\n" for h in SYSTEM_HEADERS)}
    forms["src_stop"] = forms["src"] + "#pragma hdrstop\n"
    forms["src_bare"] = ""
    sources = {form: [] for form in forms}
    for form, head in forms.items():
        os.makedirs(os.path.join(out, form), exist_ok=True)
        for i in range(count):
            # The generated header source is C++, and a precompiled header
            # serves sources of its own language only.
            name = f"{form}/sys{i:03d}." + ("c" if form == "src" else "cpp")
            with open(os.path.join(out, name), "w", newline="\r\n") as f:
                f.write(head)
                f.write(f"\nint sys{i}_main(int argc, char** argv)\n{{\n    return (int)strlen(argv[0]) + argc;\n}}\n")
            sources[form].append(name)
    with open(os.path.join(out, "sys_all.h"), "w", newline="\r\n") as f:
        f.write(forms["src"])
    manifest = {"sources": sources["src"], "include_dirs": [toolchain_include(), MINGW_INCLUDE],
                "touch_header": None, "touch_dependents": [],
                "stop_sources": sources["src_stop"], "bare_sources": sources["src_bare"],
                "pch_header": "sys_all.h"}
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f)


def make_big_header_project(out, count):
    # The sources of a small project that all include one large header, the
    # kind a whole-file cache of small files only reads from disk each time.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import gen_project
    import random
    os.makedirs(os.path.join(out, "inc"), exist_ok=True)
    os.makedirs(os.path.join(out, "src"), exist_ok=True)
    with open(os.path.join(out, "inc", "shared.h"), "w", newline="\r\n") as f:
        f.write(gen_project.header_text("shared.h", random.Random(7), BIG_HEADER_LINES))
    sources = []
    for i in range(count):
        name = f"src/big{i:03d}.cpp"
        with open(os.path.join(out, name), "w", newline="\r\n") as f:
            f.write(f'#include "shared.h"\n\nint big{i}_value(void) {{ return shared_get0(0) + {i}; }}\n')
        sources.append(name)
    manifest = {"sources": sources, "include_dirs": ["inc"], "touch_header": None,
                "touch_dependents": []}
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f)


def prepare_workload(args, name):
    out = os.path.join(args.build, "bench", "work", name + ("-quick" if args.quick else ""))
    shutil.rmtree(out, ignore_errors=True)
    gen_args = WORKLOADS[name][1 if args.quick else 0]
    if name == "synthetic":
        subprocess.run([sys.executable, os.path.join(args.root, "bench", "gen_project.py"),
                        "--out", out, "--seed", "7"] + gen_args, check=True)
    elif name == "bigheader":
        make_big_header_project(out, int(gen_args[1]))
    else:
        make_system_project(out, int(gen_args[1]))
    with open(os.path.join(out, "manifest.json")) as f:
        return out, json.load(f)


class Cases:
    def __init__(self, args, work, manifest):
        self.args, self.work, self.manifest = args, work, manifest
        dist = args.dist or os.path.join(args.build, "dist", args.backend)
        self.bcc32 = win(os.path.join(dist, "bcc32.exe"))
        self.ferrulecc = win(os.path.join(dist, "ferrulecc.exe"))
        self.baseline = win(os.path.join(args.baseline, "ferrulecc.exe")) if args.baseline else None
        self.memhost = win(os.path.join(args.build, "bench", "bin", "memhost.exe"))
        self.floor = win(os.path.join(args.build, "bench", "bin", "automakefloor.exe"))
        self.env = dict(os.environ, WINEPATH=win(dist))
        self.sources = [s.replace("/", "\\") for s in manifest["sources"]]
        self.options = ["-c", "-q"] + ["-I" + d for d in manifest["include_dirs"]]
        for d in ("obj_b", "obj_f", "obj_n", "obj_h", "obj_m", "obj_l", "obj_base"):
            os.makedirs(os.path.join(work, d), exist_ok=True)
        self.touch_clock = time.time()

    def commands(self, case):
        """The command lines of one run of a case (several for bcc32-each)."""
        if case == "startup":
            return [[self.ferrulecc, "-q"]]
        if case == "bcc32-all":
            return [[self.bcc32] + self.options + ["-nobj_b"] + self.sources]
        if case == "bcc32-each":
            return [[self.bcc32] + self.options + ["-nobj_b", s] for s in self.sources]
        if case == "ferrule-all":
            return [[self.ferrulecc] + self.options + ["-nobj_f"] + self.sources]
        if case == "ferrule-base":
            return [[self.baseline] + self.options + ["-nobj_base"] + self.sources]
        if case == "ferrule-nopatch":
            return [[self.ferrulecc] + self.options + ["-nobj_n"] + self.sources]
        if case == "ferrule-report":
            return [[self.ferrulecc, "-report", "-report=" + REPORT_FILE] + self.options + ["-nobj_f"]
                    + self.sources]
        if case in ("automake-clean", "automake-touch"):
            return [[self.ferrulecc, "-automake"] + self.options + ["-nobj_f"] + self.sources]
        if case == "pch-each":
            stops = [s.replace("/", "\\") for s in self.manifest["stop_sources"]]
            head = [self.bcc32] + self.options + ["-nobj_h", "-H=obj_h\\sys.csm"]
            return [head + [stops[0]]] + [head + ["-Hu", s] for s in stops[1:]]
        if case == "pch-managed":
            bare = [s.replace("/", "\\") for s in self.manifest["bare_sources"]]
            return [[self.ferrulecc] + self.options +
                    ["-nobj_m", "-pch=" + self.manifest["pch_header"], "-report=obj_m\\" + REPORT_FILE] + bare]
        if case == "limit":
            return [[self.memhost] + self.options + self.sources]
        if case == "limit-write":
            return [[self.memhost, "--objects=obj_l"] + self.options + self.sources]
        if case == "automake-floor":
            objects = ["obj_f\\" + re.sub(r"\.[^.\\]*$", ".obj", s.split("\\")[-1]) for s in self.sources]
            return [[self.floor] + objects]
        raise ValueError(case)

    def available(self, case):
        if case == "ferrule-base" and not self.baseline:
            return False
        if case == "automake-touch" and not self.manifest["touch_header"]:
            return False
        if case in ("pch-each", "pch-managed") and not self.manifest.get("pch_header"):
            return False
        return True

    def prepare(self, case):
        if case == "automake-touch":
            # Two seconds further each time: DOS times have two-second steps.
            self.touch_clock += 4
            path = os.path.join(self.work, self.manifest["touch_header"])
            os.utime(path, (self.touch_clock, self.touch_clock))

    def run(self, case, wrapper=()):
        self.prepare(case)
        internal = None
        start = time.perf_counter()
        for command in self.commands(case):
            env = dict(self.env, FERRULECC_NOPATCH="1") if case == "ferrule-nopatch" else self.env
            done = subprocess.run(list(wrapper) + ["wine"] + command, cwd=self.work, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  errors="replace")
            if done.returncode != 0 and case != "startup":
                raise RuntimeError(f"{case} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
            if case == "automake-floor" and f"up-to-date: {len(self.sources)}" not in done.stdout:
                raise RuntimeError(f"{case} found stale objects:\n{done.stdout}")
            m = re.search(r"compile-ms: ([0-9.]+)", done.stdout)
            if m:
                internal = float(m.group(1)) / 1000
                self.distinct = int(re.search(r"files: (\d+)", done.stdout).group(1))
        return time.perf_counter() - start, internal


REPORT_FILE = "report.json"
# Case numbers of the table; the report case sits beside the run it extends.
NUMBERS = {"startup": "0", "bcc32-all": "1", "bcc32-each": "2", "ferrule-all": "3", "ferrule-report": "3r", "ferrule-base": "3b",
           "automake-clean": "4", "automake-floor": "4f", "automake-touch": "5", "limit": "6",
           "limit-write": "6w", "ferrule-nopatch": "7", "pch-each": "8", "pch-managed": "9"}


def read_report(work):
    with open(os.path.join(work, REPORT_FILE)) as f:
        return json.load(f)


def print_report(r):
    """The figures of the last timed ferrule-report run, as the driver wrote them."""
    print(f"\nrun report of the last 3r run: {r['elapsed_ms']} ms, {r['library_ms']} in the compiler library, "
          f"{r['driver_ms']} in the driver; opens {r['opens_from_disk']} from disk, {r['opens_from_cache']} "
          f"from the cache; misses {r['misses_from_system']} from the system, {r['misses_from_cache']} "
          f"from the existence cache; {r['bytes_read_from_disk'] / 1e6:.1f} MB read from disk, "
          f"{r['bytes_served_from_memory'] / 1e6:.1f} MB served from memory")


SYSCALLS = "openat,open,stat,lstat,newfstatat,statx,read,pread64,getdents64"
LINE = re.compile(r"^(?:\[pid\s+\d+\]\s*|\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)")


def own_wineserver():
    """The pid of this prefix's Wine server (in a list), none when it is not
    running: other prefixes on the machine have servers of their own."""
    prefix = os.stat(os.environ["WINEPREFIX"])
    folder = f"server-{prefix.st_dev:x}-{prefix.st_ino:x}"
    pids = subprocess.run(["pgrep", "-f", "wineserver"], capture_output=True, text=True).stdout.split()
    for pid in pids:
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/cwd")) == folder:
                return [pid]
        except OSError:
            continue
    return []


def count_syscalls(cases, case):
    """Opens, failed opens, name lookups and bytes read of one run."""
    server = own_wineserver()
    # One log per traced process (-ff): a case may start many processes.
    prefix = os.path.join(cases.work, f"strace-{case}")
    tracer = None
    if server:
        tracer = subprocess.Popen(["strace", "-ff", "-qq", "-e", "trace=" + SYSCALLS, "-o", prefix + "-server",
                                   "-p", server[0]], stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    cases.run(case, ["strace", "-ff", "-qq", "-e", "trace=" + SYSCALLS, "-o", prefix + "-client"])
    if tracer:
        time.sleep(0.3)
        tracer.send_signal(signal.SIGINT)
        tracer.wait()
    counts = {"opens": 0, "failed": 0, "lookups": 0, "scans": 0, "bytes": 0, "pch": 0}
    logs = glob.glob(prefix + "-client.*") + glob.glob(prefix + "-server.*")
    for log in logs:
        with open(log, errors="replace") as f:
            for line in f:
                m = LINE.match(line)
                if not m:
                    continue
                call, argtext, result = m.group(1), m.group(2), int(m.group(3))
                if call in ("openat", "open"):
                    if ".so" in argtext or "/proc/" in argtext:
                        continue
                    counts["opens"] += 1
                    counts["failed"] += result < 0
                    counts["pch"] += bool(re.search(r'\.(pch|csm)"', argtext))
                elif call in ("stat", "lstat", "newfstatat", "statx"):
                    counts["lookups"] += 1
                elif call == "getdents64":
                    counts["scans"] += 1
                elif call in ("read", "pread64") and result > 0:
                    counts["bytes"] += result
        os.remove(log)
    return counts


def compare_objects(work):
    """Whether cases 3 and 7 wrote the same object files, byte for byte."""
    names = sorted(os.listdir(os.path.join(work, "obj_f")))
    if names != sorted(os.listdir(os.path.join(work, "obj_n"))):
        return "different file lists"
    differ = []
    for name in names:
        with open(os.path.join(work, "obj_f", name), "rb") as a, open(os.path.join(work, "obj_n", name), "rb") as b:
            if a.read() != b.read():
                differ.append(name)
    return f"{len(differ)} of {len(names)} differ: {differ[:5]}" if differ else f"all {len(names)} identical"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--reps", type=int, default=0)
    ap.add_argument("--backend", default="x")
    ap.add_argument("--no-strace", action="store_true")
    ap.add_argument("--workload", choices=sorted(WORKLOADS), action="append",
                    help="run only this workload (repeatable); synthetic and system by default")
    ap.add_argument("--cases", help="comma-separated case names to run (startup and limit always run); "
                    "all by default")
    ap.add_argument("--dist", help="the dist folder whose programs run; build/dist/BACKEND by default")
    ap.add_argument("--baseline", help="another build's dist folder: adds case 3b, its ferrulecc.exe "
                    "as in case 3, interleaved")
    args = ap.parse_args()
    reps = args.reps or (3 if args.quick else 5)
    order = ["startup", "bcc32-all", "bcc32-each", "ferrule-all", "ferrule-base", "ferrule-report", "automake-clean",
             "automake-floor", "automake-touch", "limit", "limit-write", "ferrule-nopatch", "pch-each",
             "pch-managed"]

    print(f"# ferrule benchmarks ({'quick' if args.quick else 'large'}), back end comp32{args.backend}.dll, "
          f"{os.cpu_count()} cores, {reps} interleaved repetitions")
    # The large-header workload only where asked for: the figures of the other
    # two come from runs without it.
    for workload in args.workload or ["synthetic", "system"]:
        work, manifest = prepare_workload(args, workload)
        cases = Cases(args, work, manifest)
        wanted = set(args.cases.split(",")) | {"startup", "limit"} if args.cases else set(order)
        active = [c for c in order if c in wanted and cases.available(c)]
        # Warm-up: objects exist for automake, the limit host reports the file
        # count, the precompiled-header files are written.
        for case in ("ferrule-all", "ferrule-base", "limit", "pch-each", "pch-managed"):
            if cases.available(case) and (case == "ferrule-all" or case in active):
                cases.run(case)
        times = {c: [] for c in active}
        internal = {"limit": [], "limit-write": []}
        for _ in range(reps):
            for case in active:
                wall, inner = cases.run(case)
                times[case].append(wall)
                if inner is not None:
                    internal[case].append(inner)
        report = read_report(work) if "ferrule-report" in active else None
        counts = {} if args.no_strace else {c: count_syscalls(cases, c) for c in active}

        def ratio(value, case):
            return f"{value / min(times[case]):.2f}" if case in active else "-"

        limit = min(internal["limit"])
        print(f"\n## {workload}: {len(manifest['sources'])} sources, "
              f"{len(manifest['include_dirs'])} include folders, {cases.distinct} distinct files needed")
        print("\n| case | min s | median s | /case 1 | /case 2 | /limit | opens | failed opens | stat calls | dir reads | MB read | pch opens |")
        print("|---|---|---|---|---|---|---|---|---|---|---|---|")
        for case in active:
            lo, med = min(times[case]), statistics.median(times[case])
            c = counts.get(case)
            cols = (f"{c['opens']} | {c['failed']} | {c['lookups']} | {c['scans']} | "
                    f"{c['bytes'] / 1e6:.1f} | {c['pch']}" if c else "- | - | - | - | - | -")
            print(f"| {NUMBERS[case]} {case} | {lo:.2f} | {med:.2f} | {ratio(lo, 'bcc32-all')} | "
                  f"{ratio(lo, 'bcc32-each')} | {lo / limit:.2f} | {cols} |")
        if report:
            print_report(report)
        startup = min(times["startup"])
        for case, label in (("limit", "limit"), ("limit-write", "limit with objects written")):
            if case not in active:
                continue
            lo = min(internal[case])
            print(f"\n{label} (memhost timed pass alone): min {lo:.2f} s, median "
                  f"{statistics.median(internal[case]):.2f} s; plus start-up {lo + startup:.2f} s")
        if {"ferrule-all", "limit-write"} <= set(active):
            written = min(internal["limit-write"]) + startup
            print(f"\nferrule-all / (limit with objects written + start-up): "
                  f"{min(times['ferrule-all']) / written:.3f}")
        if {"automake-clean", "automake-floor"} <= set(active):
            print(f"automake-clean / automake-floor: "
                  f"{min(times['automake-clean']) / min(times['automake-floor']):.2f}")
        if "ferrule-base" in active:
            # Paired by repetition: the two ran one after the other.
            pairs = [a / b for a, b in zip(times["ferrule-all"], times["ferrule-base"])]
            print(f"\nferrule-all / ferrule-base: min {min(times['ferrule-all']):.3f} / "
                  f"{min(times['ferrule-base']):.3f} s = {min(times['ferrule-all']) / min(times['ferrule-base']):.3f}, "
                  f"median {statistics.median(times['ferrule-all']):.3f} / "
                  f"{statistics.median(times['ferrule-base']):.3f} s, per repetition "
                  f"{min(pairs):.3f} to {max(pairs):.3f} (median {statistics.median(pairs):.3f})")
        if "ferrule-nopatch" in active:
            print(f"\nobjects with and without patching (cases 3 and 7): {compare_objects(work)}")
        managed = os.path.join(work, "obj_m", REPORT_FILE)
        if "pch-managed" in active and os.path.exists(managed):
            with open(managed) as f:
                r = json.load(f)
            print(f"pch-managed, last run's report: rebuilt {r['pch_rebuilt']}, {r['pch_sources']} sources "
                  f"using it, file opened {r['pch_file_opens']} times, reused {r['pch_file_reuses']}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
