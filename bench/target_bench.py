#!/usr/bin/env python3
"""Target benchmark: the speed targets of the folder engine as ratios of medians of commands
timed in the same interleaved rounds (every command of a tree once per round, in turn), so that
other load on the machine weighs on both sides of a ratio alike.

    bench/target_bench.py [--quorvel PATH] [--verify PATH] [--floor PATH] [--baseline PATH]
                          [--scratch DIR] [--only a,b,c,d] [--runs N] [--quick] [--no-install]

Trees (made once by engine_bench.py's makers and kept under SCRATCH/trees):
  a  20,000 files of 1 B to 512 KiB, three folders deep
  b  100,000 tiny files in one folder
  c  1,000,000 empty files in one folder
  d  100,000 folders of one small file

Figures, each with its target:
  d  T=8 / T=1 <= 0.3;  T=0 / find | xargs -P15 sha1sum <= 0.5
  b  T=0 / find | xargs -P15 sha1sum <= 0.8
  c  T=0 / rhash -r --sha1 <= 0.3; peak RSS of T=0 / of --baseline T=0 <= 1.0 (given a baseline)
  a  T=0 / the floor prototype at one thread per CPU <= 1.1
  a, b  the check / the write, both at one worker per CPU <= 1.0
  every tree, under taskset -c 0,1: T=0 / T=1 <= 0.7; under taskset -c 0: T=0 / T=1 <= 1.0
  a  cold page cache (posix_fadvise DONTNEED on every file before each run): T=0 / the fastest
     find | xargs -P N cat <= 1.0
  a  QUORVEL_THREADS unset / T=1 <= 0.2 (on a volume whose disk says it spins the default is
     one worker, and this figure says so)
T=N is QUORVEL_THREADS=N; T=0 is one worker per CPU this process may use.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_bench as eb  # noqa: E402  (the trees and the tools it finds)

CPUS = os.cpu_count() or 1


class Command:
    def __init__(self, label, argv=None, shell=None, env=None, cpus=None, before=None):
        self.label, self.argv, self.shell, self.env = label, argv, shell, env or {}
        self.cpus, self.before = cpus, before
        self.walls, self.rss = [], []

    def run(self, gnu_time):
        if self.before is not None:
            self.before()
        cmd = self.argv if self.shell is None else ["sh", "-c", self.shell]
        if self.cpus is not None:
            cmd = ["taskset", "-c", self.cpus] + cmd
        cmd = [gnu_time, "-f", "%M"] + cmd
        env = dict(os.environ)
        env.pop("QUORVEL_THREADS", None)
        env.update(self.env)
        start = time.perf_counter()
        r = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (self.label, r.stderr.decode(errors="replace")))
        self.walls.append(wall)
        self.rss.append(int(r.stderr.decode().strip().splitlines()[-1]) / 1024.0)

    def wall(self):
        return statistics.median(self.walls)

    def peak(self):
        return max(self.rss)


def interleave(commands, runs, gnu_time):
    for c in commands:  # once each to warm the caches
        c.run(gnu_time)
        c.walls.clear()
    for _ in range(runs):
        for c in commands:
            c.run(gnu_time)


def ratio_line(name, num, den, target, metric="wall"):
    a = num.wall() if metric == "wall" else num.peak()
    b = den.wall() if metric == "wall" else den.peak()
    r = a / b if b > 0 else float("inf")
    unit = "s" if metric == "wall" else "MiB"
    verdict = "ok" if r <= target else "MISS"
    return "%-62s %5.2f (target <= %.1f) %-4s  %.3f / %.3f %s" % (name, r, target, verdict, a, b,
                                                                   unit), verdict


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--quorvel", default=os.path.join(eb.REPO, "build", "quorvel"))
    p.add_argument("--verify", default=None)
    p.add_argument("--floor", default=os.path.join(eb.REPO, "build-bench", "bench",
                                                   "floor_prototype"))
    p.add_argument("--baseline", default=None, help="an earlier quorvel, for peak memory (c)")
    p.add_argument("--scratch", default="/tmp/quorvel-bench")
    p.add_argument("--only", default="a,b,c,d")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--no-install", action="store_true")
    args = p.parse_args()
    verify = args.verify or os.path.join(os.path.dirname(args.quorvel), "quorvel-verify")
    gnu_time = eb.gnu_time(not args.no_install)
    rhash = eb.find_tool("rhash", "rhash", not args.no_install)
    trees = eb.trees_for(args.quick, os.path.join(args.scratch, "trees"))
    out = os.path.join(args.scratch, "out")
    os.makedirs(out, exist_ok=True)
    wanted = [k for k in args.only.split(",") if k]
    lines, verdicts = [], []

    def add(*fig):
        text, verdict = ratio_line(*fig)
        lines.append(text)
        verdicts.append(verdict)

    for key in wanted:
        tree = trees[key]
        tree.ensure(False)
        report = os.path.join(out, "t-%s.sha" % key)

        def write(label, threads, cpus=None, binary=args.quorvel, before=None):
            env = {} if threads is None else {"QUORVEL_THREADS": threads}
            return Command(label, [binary, "-d", tree.path, "-s", os.path.join(out, label + ".sha")],
                           env=env, cpus=cpus, before=before)

        xargs = Command("xargs-sha1sum", shell="find %s -type f -print0 | xargs -0 -P15 -n 500 "
                        "sha1sum" % tree.path)
        cmds = {c.label: c for c in [
            write("T1", "1"), write("T8", "8"), write("T0", "0"), write("unset", None),
            write("T1-2cpu", "1", cpus="0,1"), write("T0-2cpu", "0", cpus="0,1"),
            write("T1-1cpu", "1", cpus="0"), write("T0-1cpu", "0", cpus="0"), xargs]}
        if key == "a":
            cmds["floor"] = Command("floor", [args.floor, str(CPUS), tree.path,
                                              os.path.join(out, "floor.txt")])
            cmds["cold-T0"] = write("cold-T0", "0", before=lambda: eb.drop_pages(tree))
            for n in (4, 8, 15):
                cmds["cold-cat%d" % n] = Command(
                    "cold-cat%d" % n, shell="find %s -type f -print0 | xargs -0 -P%d -n 64 cat"
                    % (tree.path, n), before=lambda: eb.drop_pages(tree))
        if key in ("a", "b"):
            subprocess.run([args.quorvel, "-d", tree.path, "-s", report], check=True,
                           stdout=subprocess.DEVNULL, env=dict(os.environ, QUORVEL_THREADS="0"))
            cmds["check"] = Command("check", [verify, "--threads", str(min(CPUS, 256)), report])
        if key == "c":
            if rhash:
                cmds["rhash"] = Command("rhash", [rhash, "-r", "--sha1", tree.path])
            if args.baseline:
                cmds["baseline-T0"] = write("baseline-T0", "0", binary=args.baseline)
        eb.note("tree %s: %d commands, %d rounds" % (key, len(cmds), args.runs))
        interleave(list(cmds.values()), args.runs if key != "c" else max(1, args.runs // 2),
                   gnu_time)
        lines.append("tree %s: %s" % (key, tree.describe))
        c = cmds
        if key == "d":
            add("d: T=8 / T=1", c["T8"], c["T1"], 0.3)
            add("d: T=0 / xargs -P15 sha1sum", c["T0"], c["xargs-sha1sum"], 0.5)
        if key == "b":
            add("b: T=0 / xargs -P15 sha1sum", c["T0"], c["xargs-sha1sum"], 0.8)
        if key == "c":
            if "rhash" in c:
                add("c: T=0 / rhash -r --sha1", c["T0"], c["rhash"], 0.3)
            if "baseline-T0" in c:
                add("c: peak RSS, T=0 / baseline T=0", c["T0"], c["baseline-T0"], 1.0, "rss")
        if key == "a":
            add("a: T=0 / floor prototype (%d threads)" % CPUS, c["T0"], c["floor"], 1.1)
            cat = min((c["cold-cat%d" % n] for n in (4, 8, 15)), key=Command.wall)
            add("a: cold cache, T=0 / fastest xargs cat (%s)" % cat.label, c["cold-T0"], cat, 1.0)
            add("a: QUORVEL_THREADS unset / T=1", c["unset"], c["T1"], 0.2)
        if "check" in c:
            add("%s: check / write, %d workers each" % (key, CPUS), c["check"], c["T0"], 1.0)
        add("%s: taskset -c 0,1: T=0 / T=1" % key, c["T0-2cpu"], c["T1-2cpu"], 0.7)
        add("%s: taskset -c 0: T=0 / T=1" % key, c["T0-1cpu"], c["T1-1cpu"], 1.0)
        for label in ("T1", "T8", "T0", "unset", "floor", "xargs-sha1sum", "rhash", "check"):
            if label in c:
                lines.append("    %-16s median %.3f s, peak RSS %.1f MiB" % (label, c[label].wall(),
                                                                          c[label].peak()))
    print("\n".join(lines))
    print("targets met: %d of %d (medians of %d interleaved rounds; other jobs share this "
          "machine)" % (verdicts.count("ok"), len(verdicts), args.runs))


if __name__ == "__main__":
    main()
