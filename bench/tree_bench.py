"""Tree benchmark runner for bench/tree_compare.sh: makes the trees, runs every command of a tree
once to warm the cache, then in interleaved rounds, and prints a table of medians and peak RSS."""
import math
import os
import random
import statistics
import subprocess
import sys
import time

quorvel, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
verify = os.path.join(os.path.dirname(quorvel), "quorvel-verify")
trees = sys.argv[4].split(",") if len(sys.argv) > 4 else ["tree", "flat", "empty"]


def make_trees():
    rng = random.Random(1)
    chunk = os.urandom(1 << 20)
    if "tree" in trees:
        for d in range(1000):
            folder = os.path.join(work, "tree", "d%02d" % (d // 100), "f%03d" % d)
            os.makedirs(folder)
            for f in range(20):
                size = int(math.exp(rng.uniform(0, math.log(1 << 20))))
                with open(os.path.join(folder, "file%02d.bin" % f), "wb") as out:
                    out.write(chunk[:size])
        subprocess.run("cat %s/tree/*/*/* > /dev/null" % work, shell=True, check=True)
    if "flat" in trees:
        os.makedirs(os.path.join(work, "flat"))
        for f in range(100000):
            with open(os.path.join(work, "flat", "t%06d" % f), "wb") as out:
                out.write(b"%d" % f)
    if "empty" in trees:
        os.makedirs(os.path.join(work, "empty"))
        for f in range(1000000):
            open(os.path.join(work, "empty", "e%07d" % f), "wb").close()


def commands(tree):
    d = os.path.join(work, tree)
    out = os.path.join(work, "out")
    cmds = []
    for threads in ("1", "4", "8", "0"):
        cmds.append(("quorvel T=%s" % threads,
                     "QUORVEL_THREADS=%s %s -d %s -s %s.sha" % (threads, quorvel, d, out)))
    if tree == "flat":
        # The same runs with the console a pseudo-terminal, and under the same pseudo-terminal
        # harness with the console redirected, which tells its own cost from the terminal's.
        for threads in ("1", "8"):
            run = "QUORVEL_THREADS=%s %s -d %s -s %s.sha" % (threads, quorvel, d, out)
            cmds.append(("quorvel T=%s, terminal" % threads,
                         "script -q -e -c '%s' /dev/null" % run))
            cmds.append(("quorvel T=%s, under script, redirected" % threads,
                         "script -q -e -c '%s > /dev/null' /dev/null" % run))
    # The check of the tree against a report of it, made once before the rounds.
    report = os.path.join(work, tree + ".sha")
    cmds.append(("quorvel-verify --threads 1", "%s --threads 1 %s" % (verify, report)))
    cmds.append(("quorvel-verify (all threads)", "%s %s" % (verify, report)))
    cmds += [
        ("rhash -r --sha1", "rhash -r --sha1 %s -o %s.rhash" % (d, out)),
        ("find | xargs sha1sum", "find %s -type f -print0 | xargs -0 sha1sum > %s.sums" % (d, out)),
        ("hashdeep -r", "hashdeep -r %s > %s.deep" % (d, out)),
    ]
    return cmds


def timed(command):
    """Wall time and peak RSS (KiB, of the command's largest process) of one run. GNU time
    measures the RSS: a child forked from this interpreter would count the interpreter's."""
    rss_file = os.path.join(work, "rss")
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file, "sh", "-c", command],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("failed: " + command)
    with open(rss_file) as f:
        return elapsed, int(f.read().split()[-1])


make_trees()
for tree, label, n in (("tree", "20,000 files up to 1 MiB in 1,000 folders", rounds),
                       ("flat", "100,000 tiny files in one folder", rounds),
                       ("empty", "1,000,000 empty files in one folder", max(1, rounds // 2))):
    if tree not in trees:
        continue
    subprocess.run([quorvel, "-d", os.path.join(work, tree), "-s", os.path.join(work, tree + ".sha")],
                   stdout=subprocess.DEVNULL, check=True)
    cmds = commands(tree)
    times = {name: [] for name, _ in cmds}
    rss = {name: 0 for name, _ in cmds}
    for name, command in cmds:
        timed(command)  # warm-up
    for _ in range(n):
        for name, command in cmds:
            t, m = timed(command)
            times[name].append(t)
            rss[name] = max(rss[name], m)
    med = {name: statistics.median(v) for name, v in times.items()}
    base = med["rhash -r --sha1"]
    single = med["quorvel T=1"]
    print("\n%s (%s), median of %d rounds\n" % (tree, label, n))
    print("| command | median s | vs rhash | vs quorvel T=1 | peak RSS MiB |")
    print("|---|---:|---:|---:|---:|")
    for name, _ in cmds:
        print("| %s | %.3f | %.2f | %.2f | %.1f |" % (name, med[name], med[name] / base,
                                                     med[name] / single, rss[name] / 1024))
    sys.stdout.flush()
