# SPDX-License-Identifier: MIT
"""Measures the engine process against the least a host can cost.

A browser starts one engine process per message, so every figure here is a
whole process (start, read, work, reply, exit), timed with hyperfine next to a
reference that does the same I/O and nothing else, in the same hyperfine run.
Peak memory comes from /usr/bin/time -v, instruction counts from callgrind.

Run through bench/run.sh, which builds the release engine first. Every reply is
checked before anything is timed, so a figure never describes a failed request.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024
ADDRESS = "https://target.example.org/login"
# The hardening flags of cmake/hardening.cmake, for a C program linked statically.
HARDENED = ("-static-pie", "-fPIE", "-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection",
            "-D_FORTIFY_SOURCE=2", "-Wl,-z,relro", "-Wl,-z,now")


class Fail(Exception):
    pass


def frame(body: bytes) -> bytes:
    return len(body).to_bytes(4, "little") + body


def unframe(out: bytes) -> bytes:
    if len(out) < 4:
        raise Fail(f"reply too short: {out[:40]!r}")
    n = int.from_bytes(out[:4], "little")
    if len(out) != 4 + n:
        raise Fail(f"reply frame announces {n} bytes, holds {len(out) - 4}")
    return out[4:]


def request(**fields) -> bytes:
    return frame(json.dumps(fields, separators=(",", ":")).encode())


def base64_text(rng: random.Random, size: int) -> bytes:
    """size bytes of base64 alphabet: key-like text that JSON needs no escapes for."""
    alphabet = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    table = bytes(alphabet[b & 63] for b in range(256))
    return rng.randbytes(size).translate(table)


def write(path: str, data: bytes) -> str:
    with open(path, "wb") as f:
        f.write(data)
    return path


class Bench:
    def __init__(self, args):
        self.args = args
        self.quick = args.quick
        self.engine = os.path.abspath(args.engine)
        self.tmp = tempfile.mkdtemp(prefix="vq-bench-")
        self.rows = []     # (group, name, engine, reference, ratio, target, met)
        self.notes = []
        # Loop length for the spawn comparisons, hyperfine runs, data sizes.
        if self.quick:
            self.loop, self.records, self.big_files, self.big_file_size = 2, 200, 2, 64 * 1024
            self.big_key, self.mem_runs = 1 * MIB, 1
            self.scale = (200, 2000)  # the search's folder sizes from small to large
        else:
            self.loop, self.records, self.big_files, self.big_file_size = 200, 10000, 100, MIB
            self.big_key, self.mem_runs = 64 * MIB, 5
            self.scale = (1000, 100000)

    # ---- helpers -----------------------------------------------------------

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def run(self, argv, stdin_path=None, check=True):
        with open(stdin_path or os.devnull, "rb") as stdin:
            p = subprocess.run(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and p.returncode != 0:
            raise Fail(f"{' '.join(argv)} exited {p.returncode}: {p.stderr.decode(errors='replace')[-500:]}")
        return p

    def compile_c(self, source, name, flags=("-static",)):
        out = self.path(name)
        subprocess.run(["cc", "-O2", *flags, "-o", out, os.path.join(HERE, source)], check=True)
        return out

    def hyperfine(self, name, commands, prepare=None, rounds=1):
        """commands: list of (label, argv), all timed in one hyperfine run per
        round. hyperfine times every run of one command before the next, so
        on a busy machine a change of load can favour either side; rounds
        alternate the order, and each label gets one figure per round.
        Returns {label: [(median wall seconds, mean user + system seconds)]}."""
        if self.quick:
            rounds = 1
        out = {label: [] for label, _ in commands}
        for k in range(rounds):
            ordered = commands if k % 2 == 0 else list(reversed(commands))
            out_json = self.path(f"hyperfine-{name}-{k}.json")
            argv = ["hyperfine", "-N", "--export-json", out_json, "--style", "basic"]
            argv += ["--runs", "1"] if self.quick else ["--warmup", "3", "--min-runs", "10"]
            if prepare:
                argv += ["--prepare", prepare]
            for label, cmd in ordered:
                argv += ["-n", label, " ".join(cmd)]
            print(f"\n== {name}, round {k + 1} of {rounds}", flush=True)
            subprocess.run(argv, check=True, stdout=sys.stdout if not self.quick else subprocess.DEVNULL)
            with open(out_json) as f:
                for r in json.load(f)["results"]:
                    out[r["command"]].append((r["median"], r["user"] + r["system"]))
        return out

    def spawn(self, count, argv, stdin="/dev/null", stdout=None):
        cmd = [self.spawner, "-i", stdin]
        if stdout:
            cmd += ["-o", stdout]
        return cmd + [str(count)] + argv

    def peak_rss(self, argv, stdin_path, faults=None):
        """Median peak resident set size in bytes over mem_runs runs; with
        faults (a list), the median count of minor page faults is appended."""
        peaks, minor = [], []
        for _ in range(self.mem_runs):
            p = self.run(["/usr/bin/time", "-v"] + argv, stdin_path)
            for line in p.stderr.decode().splitlines():
                if "Maximum resident set size" in line:
                    peaks.append(int(line.split(":")[1]) * 1024)
                if "Minor (reclaiming a frame) page faults" in line:
                    minor.append(int(line.split(":")[1]))
        if len(peaks) != self.mem_runs:
            raise Fail("no peak memory from /usr/bin/time -v")
        if faults is not None:
            faults.append(statistics.median(minor) if minor else 0)
        return statistics.median(peaks)

    def instructions(self, argv, stdin_path):
        out = self.path("callgrind.out")
        self.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv, stdin_path)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
        raise Fail("no instruction count in the callgrind output")

    def row(self, group, name, engine, reference, ratio, target=None, cpu=""):
        met = "" if target is None else ("yes" if ratio <= target else "**no**")
        target_text = "" if target is None else f"≤ {target:.2f}×"
        self.rows.append((group, name, engine, reference, f"{ratio:.2f}×", target_text, met, cpu))

    def time_row(self, name, t, label, ref, fmt, target=None):
        """A row from hyperfine figures: the median over rounds of the per-round
        ratios, with their range when there were several rounds."""
        ratios = [e[0] / r[0] for e, r in zip(t[label], t[ref])]
        cpus = [e[1] / r[1] for e, r in zip(t[label], t[ref])]
        ratio = statistics.median(ratios)
        cpu = f"{statistics.median(cpus):.2f}×"
        engine = fmt(statistics.median(e[0] for e in t[label]))
        reference = fmt(statistics.median(r[0] for r in t[ref]))
        self.row("time", name, engine, reference, ratio, target, cpu)
        if len(ratios) > 1:
            g, n, e, r, text, tt, met, c = self.rows[-1]
            self.rows[-1] = (g, n, e, r, f"{text} ({min(ratios):.2f}–{max(ratios):.2f}, {len(ratios)} rounds)",
                             tt, met, c)

    # ---- set-up ------------------------------------------------------------

    def build_hosts(self):
        self.floor = self.compile_c("floor_host.c", "floor-host")
        # The same floor built as the engine is: a static PIE with the
        # hardening flags, so relocating itself at start like the engine.
        self.floor_hard = self.compile_c("floor_host.c", "floor-host-hardened", HARDENED)
        self.spawner = self.compile_c("spawn.c", "spawn")
        self.python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else None
        self.go_host = None
        go = shutil.which("go")
        if go:
            self.go_host = self.path("go-host")
            env = dict(os.environ, GOCACHE=self.path("gocache"), GOPATH=self.path("gopath"), GO111MODULE="off")
            subprocess.run([go, "build", "-o", self.go_host, os.path.join(HERE, "hosts", "host.go")],
                           check=True, env=env)

    def generate(self):
        rng = random.Random(7)
        # A typical key folder: one small external key.
        os.mkdir(self.path("key"))
        self.small_key = write(self.path("key", "ExternalKey.vqkf"), base64_text(rng, 256))
        self.typical = write(self.path("typical.frame"), request(cmd="GetExternalKey", directory=self.path("key")))

        # Record files of about 1 KiB; every hundredth belongs to ADDRESS.
        self.matches = self.make_records(rng, "records", self.records)
        self.search = write(self.path("search.frame"),
                            request(cmd="GetCredentials", url=ADDRESS, directory=self.path("records")))
        # The same kind of folder, small and very large (a heavy user's after
        # years): the cost per file must not grow with the folder.
        self.scale_search = {}
        for count in self.scale:
            folder = f"records-{count}"
            self.make_records(rng, folder, count)
            self.scale_search[count] = write(self.path(f"search-{count}.frame"),
                                             request(cmd="GetCredentials", url=ADDRESS, directory=self.path(folder)))

        # Large record files, none of which holds ADDRESS: the search reads them all.
        os.mkdir(self.path("large"))
        self.large_paths = []
        for i in range(self.big_files):
            head = json.dumps({"url": f"https://big{i}.example.com", "label": f"Big {i}"})[:-1]
            head += ', "credentials": "'
            pad = self.big_file_size - len(head) - 2
            data = head.encode() + base64_text(rng, pad) + b'"}'
            self.large_paths.append(write(self.path("large", f"big-{i:03d}.json"), data))
        self.large = write(self.path("large.frame"),
                           request(cmd="GetCredentials", url=ADDRESS, directory=self.path("large")))

        # A big key: stored by ExportExternalKey, read back by GetExternalKey.
        big = base64_text(rng, self.big_key)
        self.big_key_text = write(self.path("big-key.txt"), big)
        os.mkdir(self.path("store"))
        self.stored = self.path("store", "ExternalKey.vqkf")
        self.store = write(self.path("store.frame"),
                           request(cmd="ExportExternalKey", directory=self.path("store"), key=big.decode()))
        os.mkdir(self.path("bigkey"))
        write(self.path("bigkey", "ExternalKey.vqkf"), big)
        self.read = write(self.path("read.frame"), request(cmd="GetExternalKey", directory=self.path("bigkey")))
        self.cat_copy = self.path("cat-copy")

    def make_records(self, rng, folder, count):
        """count record files in a new folder; returns how many match ADDRESS."""
        os.mkdir(self.path(folder))
        matches = 0
        for i in range(count):
            url = ADDRESS if i % 100 == 42 else f"https://site{i}.example.com/login"
            matches += url == ADDRESS
            rec = {"url": url, "label": f"Account {i}", "credentials": base64_text(rng, 900).decode()}
            name = hashlib.sha1(str(i).encode()).hexdigest()[:20] + ".json"
            write(self.path(folder, name), json.dumps(rec).encode())
        return matches

    def check(self):
        """Every request must be served right before its time means anything."""
        want = self.run([self.floor, self.small_key], self.typical).stdout
        got = self.run([self.engine], self.typical).stdout
        if self.run([self.floor_hard, self.small_key], self.typical).stdout != want:
            raise Fail("hardened floor host: wrong reply")
        if got != want:
            raise Fail(f"typical request: engine replied {got[:80]!r}, expected {want[:80]!r}")
        if self.python and self.run([self.python, "-I", os.path.join(HERE, "hosts", "host.py"), self.small_key],
                                    self.typical).stdout != want:
            raise Fail("python host: wrong reply")
        if self.go_host and self.run([self.go_host, self.small_key], self.typical).stdout != want:
            raise Fail("go host: wrong reply")

        found = json.loads(unframe(self.run([self.engine], self.search).stdout))
        if not isinstance(found, list) or len(found) != self.matches or any(r["url"] != ADDRESS for r in found):
            raise Fail(f"record search: expected {self.matches} records, got {str(found)[:200]}")
        grep = self.run(["grep", "-rlF", ADDRESS, self.path("records")]).stdout.decode().split()
        if len(grep) != self.matches:
            raise Fail(f"grep found {len(grep)} files, expected {self.matches}")

        for count, frame_path in self.scale_search.items():
            found = json.loads(unframe(self.run([self.engine], frame_path).stdout))
            if not isinstance(found, list) or len(found) != (count + 57) // 100:
                raise Fail(f"search of {count} files: got {str(found)[:200]}")

        if unframe(self.run([self.engine], self.large).stdout) != b"null":
            raise Fail("large-file search: expected null")

        if self.run([self.engine], self.store).stdout != b"":
            raise Fail("store: expected no reply")
        with open(self.stored, "rb") as f, open(self.big_key_text, "rb") as g:
            if f.read() != g.read():
                raise Fail("store: the key file differs from the key")
        os.remove(self.stored)

        value = json.loads(unframe(self.run([self.engine], self.read).stdout))["value"]
        with open(self.big_key_text, "rb") as g:
            if value.encode() != g.read():
                raise Fail("read: the reply differs from the key file")

    # ---- measurements ------------------------------------------------------

    def want(self, name):
        return not self.args.only or name in self.args.only.split(",")

    def measure_times(self):
        n = self.loop
        per = lambda s: f"{s / n * 1e3:.3f} ms"  # noqa: E731
        ms = lambda s: f"{s * 1e3:.1f} ms"  # noqa: E731
        if self.want("typical"):
            t = self.hyperfine("typical", [
                ("engine", self.spawn(n, [self.engine], self.typical)),
                ("floor", self.spawn(n, [self.floor, self.small_key], self.typical)),
                ("floor-hardened", self.spawn(n, [self.floor_hard, self.small_key], self.typical))], rounds=5)
            self.time_row(f"typical request (GetExternalKey, 256 B key) vs static C floor host, {n} spawns", t,
                          "engine", "floor", per, 1.05)
            self.time_row("typical request vs the hardened floor host (a static PIE, as the engine)", t,
                          "engine", "floor-hardened", per, 1.05)
            self.time_row("hardened floor host vs the floor host (reference)", t, "floor-hardened", "floor", per)
            self.measure_reference_hosts(n, per)
        if self.want("version"):
            t = self.hyperfine("version", [("engine", self.spawn(n, [self.engine, "-V"])),
                                           ("true", self.spawn(n, ["/bin/true"]))], rounds=5)
            self.time_row(f"`-V` vs `/bin/true`, {n} spawns", t, "engine", "true", per, 1.5)
        if self.want("search"):
            t = self.hyperfine("search", [
                ("engine", self.spawn(1, [self.engine], self.search)),
                ("grep", self.spawn(1, ["/usr/bin/grep", "-rlF", ADDRESS, self.path("records")]))], rounds=3)
            self.time_row(f"GetCredentials over {self.records:,} files of ~1 KiB (1% match) vs `grep -rlF`", t,
                          "engine", "grep", ms, 0.80)
            size = f"{self.big_file_size // 1024} KiB" if self.big_file_size < MIB else f"{self.big_file_size // MIB} MiB"
            t = self.hyperfine("large", [
                ("engine", self.spawn(1, [self.engine], self.large)),
                ("cat", self.spawn(1, ["/bin/cat"] + self.large_paths))], rounds=3)
            self.time_row(f"GetCredentials over {self.big_files} files of {size} (no match) vs `cat` of them", t,
                          "engine", "cat", ms, 1.00)
        if self.want("scale"):
            self.measure_scale()
        if self.want("big"):
            key = f"{self.big_key // MIB} MiB"
            # The engine makes the key file durable (fsync) before it counts
            # the store as done; `dd conv=fsync` is `cat key > file` doing
            # the same, the floor for a store that survives a power cut.
            t = self.hyperfine("store", [
                ("engine", self.spawn(1, [self.engine], self.store)),
                ("cat", self.spawn(1, ["/bin/cat"], self.big_key_text, self.cat_copy)),
                ("dd-fsync", ["/bin/dd", f"if={self.big_key_text}", f"of={self.cat_copy}", "bs=128k", "conv=fsync",
                              "status=none"])],
                prepare=f"rm -f {self.stored} {self.cat_copy}", rounds=3)
            self.time_row(f"ExportExternalKey of a {key} key vs `cat key > file` and an fsync (`dd conv=fsync`)",
                          t, "engine", "dd-fsync", ms, 1.50)
            self.time_row(f"ExportExternalKey of a {key} key vs `cat key > file` (no fsync)", t, "engine", "cat", ms)
            t = self.hyperfine("read", [
                ("engine", self.spawn(1, [self.engine], self.read)),
                ("cat", self.spawn(1, ["/bin/cat", self.path("bigkey", "ExternalKey.vqkf")]))])
            self.time_row(f"GetExternalKey of a {key} key file vs `cat file`", t, "engine", "cat", ms)

    def measure_scale(self):
        """The search over a small and a very large folder, each against grep
        over the same folder, and how the cost of one file grows between them."""
        small, large = self.scale
        per_file = {}
        for count in self.scale:
            folder = self.path(f"records-{count}")
            t = self.hyperfine(f"scale {count}", [
                ("engine", self.spawn(1, [self.engine], self.scale_search[count])),
                ("grep", self.spawn(1, ["/usr/bin/grep", "-rlF", ADDRESS, folder]))], rounds=3)
            self.time_row(f"GetCredentials over {count:,} files of ~1 KiB vs `grep -rlF`", t, "engine", "grep",
                          lambda s: f"{s * 1e3:.1f} ms")
            per_file[count] = {label: statistics.median(e[0] for e in t[label]) / count for label in t}
        us = lambda s: f"{s * 1e6:.2f} µs"  # noqa: E731
        for label in ("engine", "grep"):
            growth = per_file[large][label] / per_file[small][label]
            self.row("time", f"{label}: time per file over {large:,} files vs over {small:,}",
                     us(per_file[large][label]), us(per_file[small][label]), growth,
                     1.25 if label == "engine" else None)

    def measure_reference_hosts(self, n, per):
        """What hosts written in other languages cost for the same I/O: one run,
        since these are context, not targets."""
        cmds = [("floor", self.spawn(n, [self.floor, self.small_key], self.typical))]
        if self.python:
            cmds.append(("python", self.spawn(n, [self.python, "-I", os.path.join(HERE, "hosts", "host.py"),
                                                  self.small_key], self.typical)))
        if self.go_host:
            cmds.append(("go", self.spawn(n, [self.go_host, self.small_key], self.typical)))
        if len(cmds) == 1:
            return
        t = self.hyperfine("reference hosts", cmds)
        if self.python:
            self.time_row("minimal Python host vs static C floor host (reference)", t, "python", "floor", per)
        if self.go_host:
            self.time_row("minimal Go host vs static C floor host (reference)", t, "go", "floor", per)

    def measure_memory(self):
        mib = lambda b: f"{b / MIB:.2f} MiB"  # noqa: E731
        faults = []
        engine = self.peak_rss([self.engine], self.typical, faults)
        floor = self.peak_rss([self.floor, self.small_key], self.typical, faults)
        self.peak_rss([self.floor_hard, self.small_key], self.typical, faults)
        self.rows.append(("memory", "peak RSS of a typical request (floor host as context)", mib(engine),
                          mib(floor), f"{engine / MIB:.2f} MiB", "≤ 0.75 MiB", "yes" if engine <= 0.75 * MIB else "**no**",
                          ""))
        # Page faults are most of what start-up costs beyond the exec; with
        # address randomisation their count moves a little from run to run.
        self.rows.append(("memory", "minor page faults of a typical request vs the floor host", f"{faults[0]:g}",
                          f"{faults[1]:g}", f"{faults[0] - faults[1]:+g}", "", "", ""))
        self.rows.append(("memory", "minor page faults of a typical request vs the hardened floor host",
                          f"{faults[0]:g}", f"{faults[2]:g}", f"{faults[0] - faults[2]:+g}", "", "", ""))
        size = os.path.getsize(self.engine)
        stripped = self.path("engine-stripped")
        self.run(["strip", "-o", stripped, self.engine])
        floor_size = os.path.getsize(self.floor)
        self.rows.append(("memory", "executable size, as built (stripped) vs the floor host",
                          f"{size / 1024:,.0f} KiB ({os.path.getsize(stripped) / 1024:,.0f} KiB)",
                          f"{floor_size / 1024:,.0f} KiB", "", "", "", ""))
        if self.python:
            py = self.peak_rss([self.python, "-I", os.path.join(HERE, "hosts", "host.py"), self.small_key],
                               self.typical)
            self.rows.append(("memory", "peak RSS of the minimal Python host (reference)", mib(py), mib(floor),
                              f"{py / MIB:.2f} MiB", "", "", ""))
        if self.go_host:
            go = self.peak_rss([self.go_host, self.small_key], self.typical)
            self.rows.append(("memory", "peak RSS of the minimal Go host (reference)", mib(go), mib(floor),
                              f"{go / MIB:.2f} MiB", "", "", ""))
        key = f"{self.big_key // MIB} MiB"
        store = self.peak_rss([self.engine], self.store)
        os.remove(self.stored)
        self.row("memory", f"peak RSS of ExportExternalKey vs the {key} payload", mib(store), mib(self.big_key),
                 store / self.big_key, 1.1)
        read = self.peak_rss([self.engine], self.read)
        self.row("memory", f"peak RSS of GetExternalKey vs the {key} payload", mib(read), mib(self.big_key),
                 read / self.big_key, 2.1)

    def measure_instructions(self):
        engine = self.instructions([self.engine], self.typical)
        floor = self.instructions([self.floor, self.small_key], self.typical)
        floor_hard = self.instructions([self.floor_hard, self.small_key], self.typical)
        self.row("instructions", "typical request under callgrind vs the floor host", f"{engine:,}", f"{floor:,}",
                 engine / floor, 1.85)
        self.row("instructions", "typical request under callgrind vs the hardened floor host", f"{engine:,}",
                 f"{floor_hard:,}", engine / floor_hard, 1.30)
        version = self.instructions([self.engine, "-V"], None)
        true = self.instructions(["/bin/true"], None)
        self.row("instructions", "`-V` under callgrind vs `/bin/true`", f"{version:,}", f"{true:,}", version / true)

    # ---- report ------------------------------------------------------------

    def table(self):
        lines = ["| Measure | Ratio | Target | Met | CPU-time ratio | Engine | Reference |",
                 "|---|---|---|---|---|---|---|"]
        for group, name, engine, reference, ratio, target, met, cpu in self.rows:
            lines.append(f"| {group}: {name} | {ratio} | {target} | {met} | {cpu} | {engine} | {reference} |")
        return "\n".join(lines)

    def context(self):
        version = self.run([self.engine, "-V"]).stdout.decode().strip()
        linked = self.run(["file", "-L", self.engine], check=False).stdout.decode()
        kind = ("static PIE" if "static-pie linked" in linked else "static" if "statically linked" in linked
                else "dynamic" if "dynamically linked" in linked else "unknown")
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        return (f"{version}; linked: {kind}; {os.cpu_count()} cores; load average before the run {load}; "
                f"mode {'quick' if self.quick else 'full'}")

    def main(self):
        try:
            context_line = None
            self.build_hosts()
            self.generate()
            self.check()
            context_line = self.context()
            self.measure_times()
            if self.want("memory"):
                self.measure_memory()
            if self.want("instructions"):
                self.measure_instructions()
        finally:
            if not self.args.keep:
                shutil.rmtree(self.tmp, ignore_errors=True)
        report = f"{context_line}\n\n{self.table()}\n"
        print("\n" + report)
        if self.args.out:
            with open(self.args.out, "w") as f:
                f.write(report)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", required=True, help="the engine binary to measure")
    parser.add_argument("--quick", action="store_true", help="tiny data and one run: checks the suite works")
    parser.add_argument("--out", help="also write the table (markdown) to this file")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--only", help="comma-separated subset of: typical, version, search (both searches), "
                                       "scale (searches of 1,000 and 100,000 files), big (64 MiB store and read), "
                                       "memory, instructions")
    args = parser.parse_args()
    for tool in ("hyperfine", "valgrind", "cc", "grep", "file", "strip"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (scripts/deps.sh hyperfine time valgrind file gcc)")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("bench: /usr/bin/time is missing (Debian package time)")
    try:
        Bench(args).main()
    except Fail as e:
        sys.exit(f"bench: {e}")


if __name__ == "__main__":
    main()
