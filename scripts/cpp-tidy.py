#!/usr/bin/env python3
"""Runs clang-tidy with the checks of .clang-tidy over the program's tracked
sources (src/*.cpp), as many at once as this process may use cores, with the
build's compilation database (build/compile_commands.json: the test command
builds first); given files or folders, only the sources among them.  Prints the findings of each file at fault and exits non-zero
when there is one.

The tests and the benchmarks are left out: they would more than double the
time (each of their files parses GoogleTest or a whole sample library), and
what these checks find there is deliberate (a moved-from object examined, a
row index made by integer division, adjacent literals that form one JSON
text).

A file that passed is not checked again while nothing it reads has changed.
Its key (in build/clang-tidy-cache/) is the hash of clang-tidy's version, the
configuration, the file's compile command and the content of every file that
its build read, as ninja recorded them; an edit to the file, to a header it
includes or to a NOLINT in either checks it again.  A file whose record is
missing or older than its object is always checked.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
CACHE = BUILD / "clang-tidy-cache"


def compile_entries():
    database = BUILD / "compile_commands.json"
    if not database.is_file():
        sys.exit(f"tidy: {database} is missing: build first (bash scripts/build.sh)")
    entries = {}
    for entry in json.loads(database.read_text()):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        entries[path] = (entry["directory"], args)
    return entries


def object_path(directory, args):
    if "-o" not in args:
        return None
    return os.path.realpath(os.path.join(directory, args[args.index("-o") + 1]))


def recorded_inputs():
    """Every object's inputs as ninja recorded them, when the record is current."""
    listing = subprocess.run(["ninja", "-C", str(BUILD), "-t", "deps"], capture_output=True, text=True)
    inputs = {}
    current = None
    for line in listing.stdout.splitlines():
        if line.startswith("    "):
            if current is not None:
                current.append(os.path.realpath(os.path.join(BUILD, line.strip())))
        elif line.strip():
            target, _, state = line.partition(": #deps")
            current = [] if state.rstrip().endswith("(VALID)") else None
            if current is not None:
                inputs[os.path.realpath(os.path.join(BUILD, target))] = current
    return inputs


class Hashes:
    def __init__(self):
        self.known = {}

    def of(self, path):
        if path not in self.known:
            try:
                self.known[path] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
            except OSError:
                self.known[path] = "unreadable"
        return self.known[path]


def main():
    os.chdir(ROOT)
    tracked = subprocess.run(
        ["git", "ls-files", "-z", "--", "src/*.cpp"], capture_output=True, text=True, check=True
    ).stdout.split("\0")
    entries = compile_entries()
    # A tracked source that no target compiles has no flags to be parsed with.
    files = [f for f in tracked if f and os.path.realpath(f) in entries]
    # Named on the command line, only those (a folder names what is below it).
    if len(sys.argv) > 1:
        files = [f for f in files if any(f == a or f.startswith(a.rstrip("/") + "/") for a in sys.argv[1:])]
        if not files:
            sys.exit("tidy: none of the program's compiled sources is named")
    compiler = entries[os.path.realpath(files[0])][1][0]
    # libbacktrace's header comes with g++, in its own folder, which clang
    # does not search; searched last, after clang's own headers.
    gcc_include = subprocess.run(
        [compiler, "-print-file-name=include"], capture_output=True, text=True, check=True
    ).stdout.strip()
    extra = [f"--extra-arg=-idirafter{gcc_include}"]
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True, check=True).stdout
    setting = version + (ROOT / ".clang-tidy").read_text() + "\n".join(extra)
    inputs = recorded_inputs()
    hashes = Hashes()
    CACHE.mkdir(parents=True, exist_ok=True)

    def key_of(path):
        directory, args = entries[os.path.realpath(path)]
        read = inputs.get(object_path(directory, args))
        if read is None:
            return None
        h = hashlib.sha256((setting + "\0" + "\0".join(args)).encode())
        for name in sorted(set(read) | {os.path.realpath(path)}):
            h.update(f"\0{name}\0{hashes.of(name)}".encode())
        return h.hexdigest()

    keys = {f: key_of(f) for f in files}

    def record(path):
        return CACHE / hashlib.sha256(path.encode()).hexdigest()

    def check(path):
        key = keys[path]
        if key is not None and record(path).is_file() and record(path).read_text() == key:
            return path, True, ""
        run = subprocess.run(["clang-tidy", "-p", str(BUILD), "--quiet", *extra, path], capture_output=True, text=True)
        noise = re.compile(r"^\d+ warnings? (and \d+ errors? )?generated\.$")
        text = "\n".join(l for l in (run.stdout + run.stderr).splitlines() if not noise.match(l))
        if run.returncode == 0:
            if key is not None:
                record(path).write_text(key)
            return path, True, ""
        return path, False, text or f"clang-tidy ended with {run.returncode}"

    started = time.monotonic()
    jobs = len(os.sched_getaffinity(0))
    cached = sum(1 for f in files if keys[f] is not None and record(f).is_file() and record(f).read_text() == keys[f])
    faults = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, passed, text in pool.map(check, files):
            if not passed:
                faults.append(path)
                print(text)
    seconds = time.monotonic() - started
    print(f"tidy: {len(files)} files, {cached} unchanged since they passed, {jobs} at once, {seconds:.0f} s")
    if faults:
        for path in faults:
            print(f"  findings in: {path}")
        print("tidy: see one with: clang-tidy -p build <file>")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
