#!/usr/bin/env python3
"""Scale benchmark: ferrulecc.exe on synthetic projects of growing size, one
process for all sources. Per size: a first build into an empty object folder,
full builds over the objects it wrote and -automake runs with nothing
changed, each as wall time per source and peak resident memory of the Wine
process that runs ferrulecc.exe; the run report's split into library and
driver time; and how the session's file-name tables spread their entries
over their buckets.

    python3 bench/scale.py [--sizes 1000,5000,20000] [--reps 2] [--backend x]
                           [--headers 120] [--dist DIR]

Run it through bench/run.sh --scale (which builds first). --dist runs the
ferrulecc.exe of another build folder's dist/<backend> (a copy of an older
build, say). Nothing is asserted.
"""
import argparse
import collections
import json
import os
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("FERRULE_BUILD_DIR", ROOT / "build"))
# Headers every source includes in the generated project: shared and group
# headers (gen_project.py's default of 12 per source), the rest from the pool.
FIXED_HEADERS = 3 + 3 * 10


def old_hash_string(key: bytes) -> int:
    """The bucket function of the fixed 4096-bucket table, for builds whose
    run report gives no table figures: the length plus twice each byte with
    its nibbles swapped, low 12 bits."""
    h = len(key)
    for c in key:
        h += (((c << 4) | (c >> 4)) & 0xFF) * 2
    return h & 0xFFF


def windows_path(path: pathlib.Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def looked_up_names(project: pathlib.Path, manifest: dict) -> set:
    """The names the run asks the driver about: every source as listed
    (absolute), and for each of its includes the candidates of the search in
    order (the source's own folder, then the -I folders) up to the one that
    holds the header."""
    names = set()
    folders = [windows_path(project / d) for d in manifest["include_dirs"]]
    for source, includes in zip(manifest["sources"], manifest["source_includes"]):
        absolute = windows_path(project / source)
        names.add(absolute)
        source_dir = absolute.rsplit("\\", 1)[0]
        for header in includes:
            names.add(source_dir + "\\" + header)
            for folder, relative in zip(folders, manifest["include_dirs"]):
                names.add(folder + "\\" + header)
                if relative == manifest["header_folders"][header]:
                    break
    return names


def modelled_chains(names: set) -> dict:
    buckets = collections.Counter(old_hash_string(n.encode("latin-1")) for n in names)
    return {"entries": len(names), "buckets": 4096, "used": len(buckets),
            "longest": max(buckets.values(), default=0)}


def run(command, cwd):
    """Wall seconds and peak resident KiB of one run (GNU time)."""
    start = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    if result.returncode != 0:
        sys.exit(f"run failed ({result.returncode}): {result.stderr[-2000:]}")
    return wall, int(result.stderr.strip().splitlines()[-1])


def timed_runs(command, project, reps, key, size):
    """Min wall, max peak KiB and the last run report over reps runs; each
    run's report must count all sources under key."""
    walls, peaks = [], []
    for _ in range(reps):
        wall, peak = run(command, project)
        report = json.loads((project / "report.json").read_text(encoding="utf-8"))
        if report[key] != size:
            sys.exit(f"{key} {report[key]} of {size}")
        walls.append(wall)
        peaks.append(peak)
    return min(walls), max(peaks), report


def table_figures(report: dict, project: pathlib.Path, manifest: dict) -> tuple:
    """The largest table of the run by entries, from the run report; a model
    of the fixed table over the names the run asks about for builds whose
    report has no tables."""
    tables = report.get("tables")
    if tables:
        largest = max(tables, key=lambda t: t["entries"])
        return largest, "report"
    return modelled_chains(looked_up_names(project, manifest)), "model"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1000,5000,20000")
    ap.add_argument("--reps", type=int, default=2)
    ap.add_argument("--backend", default="x")
    ap.add_argument("--headers", type=int, default=120,
                    help="headers of each project, whatever its size")
    ap.add_argument("--dist", help="folder holding the ferrulecc.exe to run")
    args = ap.parse_args()

    work = BUILD / "bench" / "scale"
    dist = pathlib.Path(args.dist) if args.dist else BUILD / "dist" / args.backend
    program = windows_path(dist / "ferrulecc.exe")
    rows = []
    for size in (int(s) for s in args.sizes.split(",")):
        project = work / f"p{size}h{args.headers}"
        if not (project / "manifest.json").exists():
            subprocess.run([sys.executable, str(ROOT / "bench" / "gen_project.py"), "--out",
                            str(project), "--sources", str(size), "--dirs", "8",
                            "--pool-headers", str(args.headers - FIXED_HEADERS)], check=True)
        manifest = json.loads((project / "manifest.json").read_text())
        objects = project / "obj"
        objects.mkdir(exist_ok=True)
        # One process for all sources, as the loop's cost per source is what
        # is measured.
        arguments = ["-q", "-c", "-nobj", "-parallel=1", "-report=report.json"]
        arguments += [f"-I{d}" for d in manifest["include_dirs"]]
        arguments += [s.replace("/", "\\") for s in manifest["sources"]]
        (project / "args.rsp").write_text("\r\n".join(arguments) + "\r\n")

        def empty_objects():
            for obj in objects.glob("*.obj"):
                obj.unlink()


        # The first build creates every object; under Wine each new name costs
        # a case-blind scan of its folder, which the later builds, rewriting
        # the objects in place, do not pay.
        empty_objects()
        first = run(["wine", program, "@args.rsp"], project)
        full = timed_runs(["wine", program, "@args.rsp"], project, args.reps,
                          "sources_compiled", size)
        auto = timed_runs(["wine", program, "-automake", "@args.rsp"], project, args.reps,
                          "sources_skipped", size)
        tables, source = table_figures(full[2], project, manifest)
        rows.append((size, first, full, auto, tables, source))
        print(f"{size} sources done: first {first[0]:.2f} s, full {full[0]:.2f} s, "
              f"automake {auto[0]:.2f} s", file=sys.stderr)

    print("| sources | first build ms/source | full build ms/source | full peak MiB "
          "| full driver ms/source | -automake ms/source | -automake peak MiB "
          "| largest table entries | buckets | buckets used | longest chain | table figures |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for size, first, full, auto, t, source in rows:
        print(f"| {size} | {1000 * first[0] / size:.2f} | {1000 * full[0] / size:.2f} "
              f"| {max(first[1], full[1]) / 1024:.0f} | {full[2]['driver_ms'] / size:.2f} "
              f"| {1000 * auto[0] / size:.3f} | {auto[1] / 1024:.0f} | {t['entries']} "
              f"| {t['buckets']} | {t['used']} | {t['longest']} | {source} |")


if __name__ == "__main__":
    main()
