#!/usr/bin/env python3
"""Scale benchmark: ferrulecc.exe on synthetic projects of growing size
(sources and headers in proportion), one process for all sources. Prints per
size the wall time, the time per source, the peak resident memory of the Wine
process that runs ferrulecc.exe, and the chains of the file-name tables: how
the names the run looks up spread over the 4096 buckets of the hash.

    python3 bench/scale.py [--sizes 500,2000,8000] [--reps 2] [--backend x]

Run it through bench/run.sh --scale (which builds first). Nothing is asserted.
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


def hash_string(key: bytes) -> int:
    """The bucket function of the driver's string-to-integer hash: the length
    plus twice each byte with its nibbles swapped, low 12 bits."""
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
    folders = manifest["include_dirs"]
    for source, includes in zip(manifest["sources"], manifest["source_includes"]):
        absolute = windows_path(project / source)
        names.add(absolute)
        source_dir = absolute.rsplit("\\", 1)[0]
        for header in includes:
            names.add(source_dir + "\\" + header)
            for folder in folders:
                names.add(folder + "\\" + header)
                if folder == manifest["header_folders"][header]:
                    break
    return names


def chains(names: set) -> dict:
    buckets = collections.Counter(hash_string(n.encode("latin-1")) for n in names)
    longest = buckets.most_common(1)[0][1] if buckets else 0
    # Comparisons of an average successful lookup: half the chain it is in.
    mean = sum(c * (c + 1) / 2 for c in buckets.values()) / max(1, len(names))
    return {"names": len(names), "buckets": len(buckets), "longest": longest,
            "mean_probe": mean}


def run(command, cwd):
    """Wall seconds and peak resident KiB of one run (GNU time)."""
    start = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    if result.returncode != 0:
        sys.exit(f"run failed ({result.returncode}): {result.stderr[-2000:]}")
    return wall, int(result.stderr.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="500,2000,8000")
    ap.add_argument("--reps", type=int, default=2)
    ap.add_argument("--backend", default="x")
    args = ap.parse_args()

    work = BUILD / "bench" / "scale"
    program = windows_path(BUILD / "dist" / args.backend / "ferrulecc.exe")
    rows = []
    for size in (int(s) for s in args.sizes.split(",")):
        project = work / f"p{size}"
        if not (project / "manifest.json").exists():
            # Headers grow with the project: a pool of one per four sources
            # beside the shared and group headers.
            subprocess.run([sys.executable, str(ROOT / "bench" / "gen_project.py"), "--out",
                            str(project), "--sources", str(size), "--dirs", "8",
                            "--pool-headers", str(size // 4)], check=True)
        manifest = json.loads((project / "manifest.json").read_text())
        (project / "obj").mkdir(exist_ok=True)
        arguments = ["-q", "-c", "-nobj"] + [f"-I{d}" for d in manifest["include_dirs"]]
        arguments += [s.replace("/", "\\") for s in manifest["sources"]]
        (project / "args.rsp").write_text("\r\n".join(arguments) + "\r\n")
        timings = [run(["wine", program, "@args.rsp"], project) for _ in range(args.reps)]
        wall = min(t[0] for t in timings)
        peak = max(t[1] for t in timings)
        headers = len(manifest["header_folders"])
        rows.append((size, headers, wall, peak, chains(looked_up_names(project, manifest))))
        print(f"{size} sources done: {wall:.2f} s", file=sys.stderr)

    print("| sources | headers | min wall s | ms per source | peak memory MiB "
          "| names looked up | buckets used | longest chain | mean probes per hit |")
    print("|---|---|---|---|---|---|---|---|---|")
    for size, headers, wall, peak, c in rows:
        print(f"| {size} | {headers} | {wall:.2f} | {1000 * wall / size:.2f} | {peak / 1024:.0f} "
              f"| {c['names']} | {c['buckets']} | {c['longest']} | {c['mean_probe']:.1f} |")


if __name__ == "__main__":
    main()
