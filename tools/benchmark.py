#!/usr/bin/env python3
"""Start-up and per-photo cost of shotname: the tool's speed is one process per photo.

    tools/benchmark.py [build/linux] [photos]

Writes the sample photos, copies them into a tree of the given size, then
times single-file runs (one process per photo, as batch mode starts them) and
one whole batch run, and the peak memory one single-file run maps (with valgrind, if present).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/linux").resolve()
count = int(sys.argv[2]) if len(sys.argv) > 2 else 500
program = build / "shotname"
env = dict(os.environ, TZ="CST-8")

with tempfile.TemporaryDirectory(prefix="shotname-bench-") as scratch:
    samples = pathlib.Path(scratch) / "samples"
    subprocess.run([build / "tests" / "make_sample_photos", samples], check=True, stdout=subprocess.DEVNULL)
    photos = sorted(p for p in samples.glob("IMG_*.jpg"))

    def make_tree(root):
        root.mkdir()
        for i in range(count):
            folder = root / f"day{i // 100:02d}"
            folder.mkdir(exist_ok=True)
            shutil.copy(photos[i % len(photos)], folder / f"P{i:05d}.jpg")
        return sorted(root.rglob("*.jpg"))

    tree = make_tree(pathlib.Path(scratch) / "single")
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    for photo in tree:
        pid = os.posix_spawn(program, [str(program), str(photo)], env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
    single = time.perf_counter() - start

    batch_root = pathlib.Path(scratch) / "batch"
    make_tree(batch_root)
    with subprocess.Popen(["script", "--quiet", "--return", "--command", str(program), "/dev/null"],
                          cwd=batch_root, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL) as run:
        time.sleep(0.5)
        start = time.perf_counter()
        run.stdin.write(b"\r")
        run.stdin.flush()
        run.wait()
        batch = time.perf_counter() - start - 2.0  # the closing pause
    # Memory: every page the process maps at its peak, as valgrind's massif counts it
    # (resident-set figures of a child would include its parent's pages up to exec).
    peak_kib = None
    if shutil.which("valgrind"):
        massif_out = pathlib.Path(scratch) / "massif.out"
        subprocess.run(["valgrind", "--tool=massif", "--pages-as-heap=yes", f"--massif-out-file={massif_out}",
                        program, photos[0]], env=env, capture_output=True)
        peak_kib = max(int(line.split("=")[1]) for line in massif_out.read_text().splitlines()
                       if line.startswith("mem_heap_B=")) // 1024
    renamed = sum(1 for p in batch_root.rglob("*.JPG") if len(p.stem) == 8 and p.stem.isupper())

print(f"program:            {program} ({program.stat().st_size // 1024} KiB, static)")
print(f"single-file runs:   {count} photos in {single:.2f} s, {1000 * single / count:.2f} ms per photo")
print(f"batch run:          {count} photos in {batch:.2f} s (without the 2 s pause), {renamed} renamed")
print(f"peak memory mapped by a single-file run: {peak_kib} KiB" if peak_kib else "memory: valgrind not found")
