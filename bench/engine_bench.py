#!/usr/bin/env python3
"""Engine benchmark: times quorvel -d and quorvel-verify against peers measured in the same run
(threads, rhash, find, xargs cat) on cached trees and prints one table of ratios with targets.

    bench/engine_bench.py [--quorvel PATH] [--verify PATH] [--scratch DIR] [--only a,d]
                          [--runs N] [--quick] [--rebuild-trees] [--no-install]

Figures (each a ratio of medians of interleaved runs, warm page cache unless said):
  a  20,000 files (~200 MB, three folders deep): the check of the report / the threaded write
  b  100,000 tiny files in one folder: the same pair
  c  1,000,000 empty files in one folder: the threaded write / rhash and / find -printf;
     the check / the write in time and in peak memory
  d  100,000 folders of one small file (1,000 groups of 100): 8 threads / 1 thread, and rhash
  e  under taskset on two cores: QUORVEL_THREADS=0 / one thread on trees a to d
  f  tree b at 64 and 256 workers / one per core; peak memory at 256 / one per core; on one
     core, one worker per core / one worker
  g  cold page cache (posix_fadvise DONTNEED on every file before every run) on tree a: the
     threaded write / the best of find | xargs -P N cat, with every worker count's time

Targets: a, b check / write <= 1.0; c write / rhash <= 0.3, check / write <= 1.0 in wall
time and in peak RSS; d <= 0.3; e <= 1.0; f 64 workers <= 1.1, 256 workers' peak RSS <= 4.0,
one core <= 1.1; g <= 1.1. A line without a target is shown for information. The exit status
is 1 when a command failed (its figures show n/a and why), else 0 whatever the verdicts.

Trees are made once under SCRATCH/trees and kept for the next invocation (a marker file beside
each tree says it is complete); reports and peers' outputs go to SCRATCH/out. Needs python3,
GNU time (/usr/bin/time, for a peak RSS that leaves out this interpreter), taskset (e, f) and
rhash (c, d; installed with apt-get when missing and this runs as root, else skipped).
"""
import argparse
import json
import math
import os
import random
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

TREE_VERSION = 1  # bump when a tree's layout changes, so cached trees are made again
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CPUS = os.cpu_count() or 1


def note(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Trees


def _write(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        if data:
            os.write(fd, data)
    finally:
        os.close(fd)


def make_mixed(root, files):
    """Tree a: 20 files in each leaf folder, leaves three deep (dN/eN/fN); 96 % of the files
    log-uniform from 1 B to 32 KiB, 4 % from 32 KiB to 512 KiB: about 10 KB a file."""
    rng = random.Random(1)
    chunk = os.urandom(1 << 20)
    total = 0
    for leaf in range(max(1, files // 20)):
        folder = os.path.join(root, "d%d" % (leaf // 100), "e%d" % (leaf // 10 % 10),
                              "f%d" % (leaf % 10))
        os.makedirs(folder)
        for f in range(20):
            if rng.random() < 0.04:
                size = int(math.exp(rng.uniform(math.log(32 << 10), math.log(512 << 10))))
            else:
                size = int(math.exp(rng.uniform(0, math.log(32 << 10))))
            start = rng.randrange(len(chunk) - size)
            _write(os.path.join(folder, "file%02d.bin" % f), chunk[start:start + size])
            total += size
    return total


def make_flat(root, files, empty):
    os.makedirs(root)
    width = len(str(files - 1))
    total = 0
    for f in range(files):
        data = b"" if empty else b"%d\n" % f
        _write(os.path.join(root, "t%0*d" % (width, f)), data)
        total += len(data)
    return total


def make_folders(root, groups, per_group):
    total = 0
    for g in range(groups):
        for f in range(per_group):
            folder = os.path.join(root, "g%04d" % g, "f%03d" % f)
            os.makedirs(folder)
            data = b"folder %d of group %d\n" % (f, g)
            _write(os.path.join(folder, "x.txt"), data)
            total += len(data)
    return total


class Tree:
    def __init__(self, key, name, describe, files, make):
        self.key, self.name, self.describe = key, name, describe
        self.files, self.make = files, make
        self.path = None   # set by trees_for
        self.bytes = None  # known once ensure made or found the tree

    def ensure(self, rebuild):
        """Makes the tree unless a complete one of the same layout is there already."""
        if self.bytes is not None:
            return
        marker = self.path + ".ready"
        want = {"version": TREE_VERSION, "name": self.name, "files": self.files}
        if not rebuild and os.path.isdir(self.path) and os.path.exists(marker):
            with open(marker) as f:
                have = json.load(f)
            if {k: have.get(k) for k in want} == want:
                self.bytes = have["bytes"]
                note("tree %s: reusing %s" % (self.key, self.path))
                return
        if os.path.lexists(marker):
            os.remove(marker)
        if os.path.lexists(self.path):
            note("tree %s: removing the incomplete or outdated %s" % (self.key, self.path))
            shutil.rmtree(self.path)
        note("tree %s: making %s (%s) ..." % (self.key, self.path, self.describe))
        start = time.perf_counter()
        self.bytes = self.make(self.path)
        os.sync()  # written back, so that posix_fadvise can drop the pages later
        with open(marker, "w") as f:
            json.dump(dict(want, bytes=self.bytes), f)
        note("tree %s: made in %.1f s" % (self.key, time.perf_counter() - start))

    def file_paths(self):
        for folder, _, names in os.walk(self.path):
            for name in names:
                yield os.path.join(folder, name)


def trees_for(quick, trees_dir):
    a_files = 2000 if quick else 20000
    b_files = 10000 if quick else 100000
    c_files = 50000 if quick else 1000000
    d_groups = 100 if quick else 1000
    trees = {
        "a": Tree("a", "a-mixed-%d" % a_files,
                  "%s files of 1 B to 512 KiB, three folders deep" % f"{a_files:,}",
                  a_files, lambda p: make_mixed(p, a_files)),
        "b": Tree("b", "b-flat-%d" % b_files, "%s tiny files in one folder" % f"{b_files:,}",
                  b_files, lambda p: make_flat(p, b_files, empty=False)),
        "c": Tree("c", "c-empty-%d" % c_files, "%s empty files in one folder" % f"{c_files:,}",
                  c_files, lambda p: make_flat(p, c_files, empty=True)),
        "d": Tree("d", "d-folders-%dx100" % d_groups,
                  "%s folders of one small file, %s groups of 100" % (f"{d_groups * 100:,}",
                                                                      f"{d_groups:,}"),
                  d_groups * 100, lambda p: make_folders(p, d_groups, 100)),
    }
    for t in trees.values():
        t.path = os.path.join(trees_dir, t.name)
    return trees


def report_warning(report, tree):
    """Says what is wrong when a report's counts do not fit the tree it was made of."""
    try:
        with open(report, "rb") as f:
            text = f.read().decode("latin-1")
    except OSError as e:
        return "cannot read %s: %s" % (report, e)
    files = re.search(r"^Files\s*:\s*([\d ]+?)\s*$", text, re.M)
    errors = re.search(r"^TOTAL ERRORS:\s*(\d+)", text, re.M)
    if not files or not errors:
        return "%s has no Files or TOTAL ERRORS line" % report
    n = int(files.group(1).replace(" ", ""))
    if n != tree.files or int(errors.group(1)) != 0:
        return "%s lists %d files (expected %d) and %s errors" % (report, n, tree.files,
                                                                 errors.group(1))
    return None


# ---------------------------------------------------------------------------------------------
# Running one command


class Command:
    """One measured command: argv, or a shell line; QUORVEL_THREADS; a CPU list for taskset;
    standard output to a file or nowhere."""

    def __init__(self, key, label, argv=None, shell=None, threads=None, cpus=None, stdout=None,
                 needs=None):
        self.key, self.label = key, label
        self.argv, self.shell, self.threads, self.cpus, self.stdout = argv, shell, threads, cpus, stdout
        self.needs = needs  # a tool that must be installed, or None
        self.runs = []      # (wall, user, sys, rss KiB)
        self.failure = None

    def full_argv(self):
        argv = self.argv if self.shell is None else ["/bin/sh", "-c", self.shell]
        if self.cpus is not None:
            argv = ["taskset", "-c", self.cpus] + argv
        return argv

    def text(self):
        env = "QUORVEL_THREADS=%s " % self.threads if self.threads is not None else ""
        core = self.shell if self.shell is not None else shlex.join(self.argv)
        if self.stdout:
            core += " > " + self.stdout
        if self.cpus is not None:
            return "%staskset -c %s %s" % (env, self.cpus, core if self.shell is None
                                           else "sh -c " + shlex.quote(core))
        return env + core


class Runner:
    def __init__(self, out_dir, gnu_time, verbose):
        self.out_dir, self.gnu_time, self.verbose = out_dir, gnu_time, verbose
        self.env = {k: v for k, v in os.environ.items() if k != "QUORVEL_THREADS"}

    def run(self, cmd, keep):
        """Runs cmd once; keeps its figures when keep. A failure stops the command's runs."""
        if cmd.failure:
            return
        rss_file = os.path.join(self.out_dir, "rss.txt")
        err_file = os.path.join(self.out_dir, "%s.stderr" % cmd.key)
        argv = cmd.full_argv()
        if self.gnu_time:
            # GNU time forks the command from its own small image: a child forked from this
            # interpreter would report the interpreter's peak RSS as its own.
            argv = [self.gnu_time, "-f", "%M", "-o", rss_file] + argv
        env = dict(self.env)
        if cmd.threads is not None:
            env["QUORVEL_THREADS"] = str(cmd.threads)
        out = open(cmd.stdout, "wb") if cmd.stdout else subprocess.DEVNULL
        with open(err_file, "wb") as err:
            start = time.perf_counter()
            try:
                proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=err)
            except OSError as e:
                cmd.failure = "cannot start: %s" % e
                note("  FAILED %s: %s" % (cmd.label, cmd.failure))
                return
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if cmd.stdout:
            out.close()
        if proc.returncode != 0:
            tail = []
            for name in (err_file, cmd.stdout):
                if name and not tail:
                    with open(name, "rb") as f:
                        tail = f.read().decode("utf-8", "replace").strip().splitlines()[-1:]
            cmd.failure = "exit status %d%s (see %s)" % (
                proc.returncode, ": " + tail[0] if tail else "", err_file)
            note("  FAILED %s: %s" % (cmd.label, cmd.failure))
            return
        rss = usage.ru_maxrss
        if self.gnu_time:
            with open(rss_file) as f:
                rss = int(f.read().split()[-1])
        if keep:
            cmd.runs.append((wall, usage.ru_utime, usage.ru_stime, rss))
        if self.verbose:
            note("    %-40s %8.3f s  %6.1f MiB%s" % (cmd.label, wall, rss / 1024,
                                                   "" if keep else "  (warm-up)"))


def median(cmd, metric):
    if not cmd.runs:
        return None
    index = {"wall": 0, "user": 1, "sys": 2, "rss": 3}
    if metric == "cpu":
        return statistics.median(r[1] + r[2] for r in cmd.runs)
    return statistics.median(r[index[metric]] for r in cmd.runs)


# ---------------------------------------------------------------------------------------------
# Figures


class Figure:
    """A ratio of two commands' medians, or of one command to the best (least wall time) of a
    group; target None is a figure shown for information."""

    def __init__(self, section, name, metric, num, den, target=None):
        self.section, self.name, self.metric = section, name, metric
        self.num, self.den, self.target = num, den, target

    def denominator(self):
        if isinstance(self.den, list):
            done = [c for c in self.den if c.runs]
            return min(done, key=lambda c: median(c, "wall")) if done else None
        return self.den


METRIC_NAMES = {"wall": "wall", "cpu": "user+sys", "sys": "sys", "rss": "peak RSS"}


def figure_line(fig, skipped):
    den = fig.denominator()
    name = fig.name
    if isinstance(fig.den, list) and den:
        name += " (%s)" % den.label
    head = "%s: %s, %s" % (fig.section, name, METRIC_NAMES[fig.metric])
    target = "(target <= %s)" % float(fig.target) if fig.target is not None else "(no target)"
    missing = [c for c in ([fig.num] + (fig.den if isinstance(fig.den, list) else [fig.den]))
               if not c.runs]
    if not fig.num.runs or den is None:
        why = "; ".join("%s %s" % (c.label, c.failure or skipped.get(c.key, "not measured"))
                        for c in missing)
        return "%s = n/a %s" % (head, target), "n/a", why
    ratio = median(fig.num, fig.metric) / max(median(den, fig.metric), 1e-9)
    verdict = "info" if fig.target is None else ("ok" if ratio <= fig.target else "MISS")
    left = "%s = %.2f %s" % (head, ratio, target)

    def pair(metric, fmt):
        return fmt % (median(fig.num, metric), median(den, metric))
    detail = "wall %s s  user+sys %s s  sys %s s  RSS %s MiB" % (
        pair("wall", "%.3f/%.3f"), pair("cpu", "%.2f/%.2f"), pair("sys", "%.2f/%.2f"),
        "%.1f/%.1f" % (median(fig.num, "rss") / 1024, median(den, "rss") / 1024))
    return left, verdict, detail


# ---------------------------------------------------------------------------------------------
# Sections


class Section:
    def __init__(self, key, title, tree, commands, figures, runs, warm="all", before=None,
                 report=None):
        self.key, self.title, self.tree = key, title, tree
        self.commands, self.figures, self.runs = commands, figures, runs
        self.warm = warm          # "all": every command once untimed; "first": the first only
        self.before = before      # called before every run (dropping the page cache)
        self.report = report      # (write command, report path) made before the rounds


def build_sections(args, trees, out):
    q, v = args.quorvel, args.verify
    n = CPUS
    large = trees["c"].files >= 500000
    runs_c = args.runs_large if large else args.runs

    def write(key, tree, threads, cpus=None, label=None, report=None):
        return Command(key, label or "threads %s" % threads,
                       [q, "-d", tree.path, "-s", report or os.path.join(out, key + ".sha")],
                       threads=threads, cpus=cpus)

    def check(key, report):
        # The summary goes to a file: a failed check's message quotes it.
        return Command(key, "check --threads %d" % n, [v, "--threads", str(n), "--quiet", report],
                       stdout=os.path.join(out, key + ".txt"))

    def rhash(key, tree):
        return Command(key, "rhash -r --sha1", ["rhash", "-r", "--sha1", tree.path, "-o",
                                                os.path.join(out, key + ".txt")], needs="rhash")

    sections = []
    want = set(args.only)

    for key in ("a", "b"):
        if key not in want:
            continue
        tree = trees[key]
        report = os.path.join(out, key + ".sha")
        w = write(key + ".write", tree, 0, label="write, threads 0")
        c = check(key + ".check", report)
        figures = [Figure(key, "check / write", "wall", c, w, 1.0)]
        sections.append(Section(key, tree.describe, tree, [w, c], figures, args.runs,
                                report=(write(key + ".report", tree, 0, report=report), report)))

    if "c" in want:
        tree = trees["c"]
        report = os.path.join(out, "c.sha")
        w = write("c.write", tree, 0, label="write, threads 0")
        c = check("c.check", report)
        r = rhash("c.rhash", tree)
        f = Command("c.find", "find -printf", ["find", tree.path, "-printf", "%s %T@ %p\\n"],
                    stdout=os.path.join(out, "c.find.txt"))
        figures = [Figure("c", "write / rhash", "wall", w, r, 0.3),
                   Figure("c", "write / find -printf", "wall", w, f),
                   Figure("c", "check / write", "wall", c, w, 1.0),
                   Figure("c", "check / write", "rss", c, w, 1.0)]
        sections.append(Section("c", tree.describe, tree, [w, c, r, f], figures, runs_c,
                                warm="first" if large else "all",
                                report=(write("c.report", tree, 0, report=report), report)))

    if "d" in want:
        tree = trees["d"]
        t8, t1 = write("d.t8", tree, 8), write("d.t1", tree, 1)
        r = rhash("d.rhash", tree)
        figures = [Figure("d", "threads 8 / threads 1", "wall", t8, t1, 0.3),
                   Figure("d", "threads 8 / threads 1", "sys", t8, t1),
                   Figure("d", "threads 8 / rhash", "wall", t8, r),
                   Figure("d", "threads 1 / rhash", "wall", t1, r)]
        sections.append(Section("d", tree.describe, tree, [t8, t1, r], figures, args.runs))

    if "e" in want:
        for tk in args.e_trees:
            tree = trees[tk]
            t0 = write("e.%s.t0" % tk, tree, 0, cpus=args.two_cores,
                       label="threads 0 on cpus %s" % args.two_cores)
            t1 = write("e.%s.t1" % tk, tree, 1, cpus=args.two_cores,
                       label="threads 1 on cpus %s" % args.two_cores)
            figures = [Figure("e", "tree %s, threads 0 / threads 1 on cpus %s" %
                              (tk, args.two_cores), "wall", t0, t1, 1.0)]
            heavy = tk == "c" and large
            sections.append(Section("e", "%s, on cpus %s" % (tree.describe, args.two_cores),
                                    tree, [t0, t1], figures, runs_c if heavy else args.runs,
                                    warm="first" if heavy else "all"))

    if "f" in want:
        tree = trees["b"]
        base = write("f.t%d" % n, tree, n, label="threads %d (one per core)" % n)
        t64, t256 = write("f.t64", tree, 64), write("f.t256", tree, 256)
        one_n = write("f.one.t%d" % n, tree, n, cpus=args.one_core,
                      label="threads %d on cpu %s" % (n, args.one_core))
        one_1 = write("f.one.t1", tree, 1, cpus=args.one_core,
                      label="threads 1 on cpu %s" % args.one_core)
        figures = [Figure("f", "threads 64 / threads %d" % n, "wall", t64, base, 1.1),
                   Figure("f", "threads 256 / threads %d" % n, "wall", t256, base),
                   Figure("f", "threads 256 / threads %d" % n, "rss", t256, base, 4.0),
                   Figure("f", "on cpu %s, threads %d / threads 1" % (args.one_core, n), "wall",
                          one_n, one_1, 1.1)]
        sections.append(Section("f", tree.describe, tree, [base, t64, t256, one_n, one_1],
                                figures, args.runs))

    if "g" in want:
        tree = trees["a"]
        top = max(args.g_workers)
        per_batch = max(1, math.ceil(tree.files / (4 * top)))
        # xargs packs up to 128 KiB of names into one cat, a few thousand files, so without -n
        # fewer cats than -P would run; -n gives every worker about four batches at the most.
        xargs = [Command("g.xargs%d" % p, "xargs -P %d cat" % p,
                         shell="find %s -type f -print0 | xargs -0 -n %d -P %d cat > /dev/null"
                         % (shlex.quote(tree.path), per_batch, p)) for p in args.g_workers]
        main = write("g.t0", tree, 0, label="write, threads 0")
        sweep = [write("g.t%d" % p, tree, p, label="write, threads %d" % p)
                 for p in args.g_workers if p != n]
        figures = [Figure("g", "write threads 0 / best xargs cat", "wall", main, xargs, 1.1)]
        figures += [Figure("g", "%s / best xargs cat" % c.label, "wall", c, xargs)
                    for c in sweep + xargs]
        sections.append(Section("g", tree.describe + ", cold page cache", tree,
                                [main] + sweep + xargs, figures, args.runs, warm="none",
                                before=lambda t=tree: drop_pages(t)))
    return sections


# ---------------------------------------------------------------------------------------------
# Cold cache


_file_lists = {}


def drop_pages(tree):
    """Drops the page cache of every file of the tree (directory and inode caches stay)."""
    paths = _file_lists.setdefault(tree.key, list(tree.file_paths()))
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def cached_kib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("Cached:"):
                return int(line.split()[1])
    return 0


def cold_cache_proof(tree):
    """Reads the whole tree, drops it and says how much of the page cache went."""
    os.sync()
    for path in tree.file_paths():
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass
    before = cached_kib()
    drop_pages(tree)
    freed = (before - cached_kib()) * 1024
    text = "dropping tree %s freed %.0f MB of page cache; its files hold %.0f MB" % (
        tree.key, freed / 1e6, tree.bytes / 1e6)
    if freed < 0.5 * tree.bytes:
        text += " -- WARNING: the pages were not dropped, the cold figures are not cold"
    return text


# ---------------------------------------------------------------------------------------------
# Tools


def find_tool(name, package, install):
    path = shutil.which(name)
    if path or not install:
        return path
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        return None
    note("%s is missing: apt-get install %s ..." % (name, package))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for steps in ([["apt-get", "install", "-y", "-q", package]],
                  [["apt-get", "update", "-q"], ["apt-get", "install", "-y", "-q", package]]):
        if all(subprocess.run(s, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0 for s in steps):
            break
    return shutil.which(name)


def gnu_time(install):
    path = "/usr/bin/time"
    if not os.access(path, os.X_OK):
        find_tool("time", "time", install)
    if os.access(path, os.X_OK) and subprocess.run(
            [path, "-f", "%M", "-o", os.devnull, "true"]).returncode == 0:
        return path
    return None


def stale_note(binary):
    """Says so when a source file is newer than the binary."""
    src = os.path.join(REPO, "src")
    if not os.path.isdir(src) or not os.path.exists(binary):
        return None
    newest = max((os.path.getmtime(os.path.join(d, f)) for d, _, fs in os.walk(src) for f in fs),
                 default=0)
    if newest > os.path.getmtime(binary):
        return "%s is older than a file of src/: rebuild it first?" % binary
    return None


# ---------------------------------------------------------------------------------------------


def parse_args():
    build = os.path.join(REPO, "build-release")
    p = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n\n".join(__doc__.split("\n\n")[2:]))
    p.add_argument("--quorvel", default=os.path.join(build, "quorvel"), help="default: %(default)s")
    p.add_argument("--verify", help="default: quorvel-verify beside --quorvel")
    p.add_argument("--scratch", default="/tmp/quorvel-bench", help="trees and outputs (default: %(default)s)")
    p.add_argument("--only", default="abcdefg", help="sections to run, e.g. a,d (default: all)")
    p.add_argument("--runs", type=int, help="timed runs of each command (default 5, --quick 3)")
    p.add_argument("--runs-large", type=int,
                   help="timed runs on the 1,000,000-entry tree in c and e (default: half of --runs)")
    p.add_argument("--quick", action="store_true",
                   help="smaller trees (a 2,000 files, b 10,000, c 50,000, d 10,000 folders) for a smoke check")
    p.add_argument("--e-trees", default="a,b,c,d", help="trees that e runs on (default: %(default)s)")
    p.add_argument("--two-cores", default="0,1", help="taskset CPU list of e (default: %(default)s)")
    p.add_argument("--one-core", default="0", help="taskset CPU of f (default: %(default)s)")
    p.add_argument("--g-workers", default="1,2,4,8,%d" % CPUS,
                   help="xargs -P and thread counts of g (default: %(default)s)")
    p.add_argument("--rebuild-trees", action="store_true", help="make the cached trees again")
    p.add_argument("--no-install", action="store_true", help="never apt-get a missing rhash or GNU time")
    p.add_argument("--verbose", action="store_true", help="one line per run on standard error")
    args = p.parse_args()
    args.quorvel = os.path.abspath(args.quorvel)
    args.verify = os.path.abspath(args.verify or os.path.join(os.path.dirname(args.quorvel),
                                                              "quorvel-verify"))
    args.scratch = os.path.abspath(args.scratch)
    args.only = [s for s in re.split(r"[,\s]*", args.only.lower()) if s]
    bad = [s for s in args.only if s not in "abcdefg"]
    if bad:
        p.error("--only takes letters a to g, not %s" % ",".join(bad))
    args.e_trees = [s for s in args.e_trees.split(",") if s]
    if any(t not in "abcd" for t in args.e_trees):
        p.error("--e-trees takes letters a to d")
    args.g_workers = [int(x) for x in args.g_workers.split(",") if x]
    if args.runs is None:
        args.runs = 3 if args.quick else 5
    if args.runs_large is None:
        args.runs_large = max(1, (args.runs + 1) // 2)
    if args.runs < 1 or args.runs_large < 1:
        p.error("--runs and --runs-large need at least 1")
    return args


def main():
    args = parse_args()
    for binary in (args.quorvel, args.verify):
        if not os.access(binary, os.X_OK):
            sys.exit("%s is not there; build it: cmake -S . -B build-release "
                     "-DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j8" % binary)
    started = time.perf_counter()
    trees_dir = os.path.join(args.scratch, "trees")
    out = os.path.join(args.scratch, "out")
    os.makedirs(trees_dir, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    warnings = [w for w in (stale_note(args.quorvel), stale_note(args.verify)) if w]

    tools = {}
    if set(args.only) & set("cd"):
        tools["rhash"] = find_tool("rhash", "rhash", not args.no_install)
    tools["taskset"] = shutil.which("taskset")
    timer = gnu_time(not args.no_install)
    if not timer:
        warnings.append("GNU time is missing: peak RSS is that of the run's forked child, which "
                        "counts this interpreter's own peak (apt-get install time)")

    trees = trees_for(args.quick, trees_dir)
    sections = build_sections(args, trees, out)
    runner = Runner(out, timer, args.verbose)
    skipped = {}
    cold_text = None
    for sec in sections:
        for cmd in sec.commands:
            if cmd.needs and not tools.get(cmd.needs):
                skipped[cmd.key] = "skipped: %s is not installed (apt-get install %s)" % (
                    cmd.needs, cmd.needs)
            if cmd.cpus is not None:
                if not tools["taskset"]:
                    skipped[cmd.key] = "skipped: taskset is not installed (util-linux)"
                elif not set(int(c) for c in cmd.cpus.split(",")) <= os.sched_getaffinity(0):
                    skipped[cmd.key] = "skipped: cpus %s are not all allowed here" % cmd.cpus

    for sec in sections:
        sec.tree.ensure(args.rebuild_trees)
        live = [c for c in sec.commands if c.key not in skipped]
        note("[%s] %s: %d commands, %d runs each" % (sec.key, sec.title, len(live), sec.runs))
        if sec.report:
            runner.run(sec.report[0], keep=False)
            if sec.report[0].failure:
                for c in live:
                    skipped.setdefault(c.key, "skipped: the report could not be made: %s"
                                       % sec.report[0].failure)
                continue
            w = report_warning(sec.report[1], sec.tree)
            if w:
                warnings.append("%s: %s" % (sec.key, w))
        if sec.before and cold_text is None:
            cold_text = cold_cache_proof(sec.tree)
            note("[%s] %s" % (sec.key, cold_text))
        warm = {"all": live, "first": live[:1], "none": []}[sec.warm]
        for cmd in warm:
            runner.run(cmd, keep=False)
        for r in range(sec.runs):
            t = time.perf_counter()
            for cmd in live:
                if sec.before:
                    sec.before()
                runner.run(cmd, keep=True)
            note("[%s] round %d/%d: %.1f s" % (sec.key, r + 1, sec.runs, time.perf_counter() - t))

    # The table.
    lines = []
    lines.append("Quorvel engine benchmark: %s, %s" % (args.quorvel, args.verify))
    lines.append("%d CPUs (QUORVEL_THREADS=0: one worker per hardware thread, whatever the "
                 "affinity; the check runs --threads %d); load average at the end %.2f %.2f %.2f"
                 % ((CPUS, CPUS) + os.getloadavg()))
    large = " (%d on the %s-entry tree)" % (args.runs_large, f"{trees['c'].files:,}") \
        if trees["c"].files >= 500000 else ""
    lines.append("median of %d runs%s, interleaved, warm page cache unless said%s" % (
        args.runs, large, "; QUICK mode: small trees" if args.quick else ""))
    lines.append("each line: numerator / denominator = ratio of medians (target), verdict, "
                 "then both sides' medians (numerator/denominator)")
    lines.append("trees under %s:" % trees_dir)
    for t in trees.values():
        if t.bytes is not None:
            size = "%.1f MB" % (t.bytes / 1e6) if t.bytes >= 1e6 else "%.0f KB" % (t.bytes / 1e3)
            lines.append("  %s = %s, %s" % (t.key, t.describe, size))
    if cold_text:
        lines.append("g: " + cold_text)
    lines.append("")
    counts = {"ok": 0, "MISS": 0}
    rows = [figure_line(fig, skipped) for sec in sections for fig in sec.figures]
    width = max((len(r[0]) for r in rows), default=0)
    for left, verdict, detail in rows:
        counts[verdict] = counts.get(verdict, 0) + 1
        lines.append("%-*s  %-4s  %s" % (width, left, verdict, detail))
    lines.append("")
    lines.append("targets met: %d of %d%s" % (counts["ok"], counts["ok"] + counts["MISS"],
                 "; %d figures not measured" % counts["n/a"] if counts.get("n/a") else ""))
    lines.append("")
    lines.append("commands (median wall, min-max, user, sys, peak RSS):")
    for sec in sections:
        for cmd in sec.commands:
            if cmd.runs:
                walls = [r[0] for r in cmd.runs]
                lines.append("  %-12s %8.3f s  %.3f-%.3f  user %6.2f  sys %6.2f  %7.1f MiB  %s" % (
                    cmd.key, median(cmd, "wall"), min(walls), max(walls), median(cmd, "user"),
                    median(cmd, "sys"), median(cmd, "rss") / 1024, cmd.text()))
            else:
                lines.append("  %-12s %s  %s" % (cmd.key, cmd.failure or skipped.get(cmd.key, "not run"),
                                                cmd.text()))
    for w in warnings:
        lines.append("WARNING: " + w)
    lines.append("benchmark took %.0f s" % (time.perf_counter() - started))
    table = "\n".join(lines)
    print(table)
    with open(os.path.join(out, "engine_bench.txt"), "w") as f:
        f.write(table + "\n")
    with open(os.path.join(out, "engine_bench.json"), "w") as f:
        json.dump({c.key: {"command": c.text(), "runs": c.runs, "failure": c.failure}
                   for s in sections for c in s.commands}, f, indent=1)
    failed = any(c.failure for s in sections for c in s.commands)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
