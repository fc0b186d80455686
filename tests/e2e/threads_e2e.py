#!/usr/bin/env python3
"""End-to-end tests of the threaded walk: with QUORVEL_THREADS at 2 and 8, and unset (one worker
per CPU), every folder case gives the report, timing log and console text of the run with one.

    threads_e2e.py --binary build/quorvel [--emulator wine] [-k pattern]...
"""
import hashlib
import os
import re
import shutil
import socket

from fixtures import ScratchCase, main, stable, strip_progress, timing_without_times

# The single-thread run every other is compared with, and the others (None: unset).
ALONE = "1"
THREADS = ("2", "8", None)

OPTION_SETS = {
    "defaults": ["-p"],
    "terse": ["-t", "-p"],
    "no_recursion": ["-b", "-p"],
    "to_console": ["-v", "-p"],
    "no_digests": ["-i"],
    "legacy": ["-o"],
    "change_dir": ["-y", "-p"],
    "terse_console_change_dir": ["-t", "-v", "-y"],
}


def own_lines(err):
    """Standard error without what Wine itself says there (that the volume's label cannot be read,
    once in a while)."""
    return b"".join(line for line in err.splitlines(keepends=True) if not line.startswith(b"wine: "))


class Threads(ScratchCase):
    def run_with(self, threads, args, prefix=None):
        """A run's console, report and timing log, less what changes from run to run; `threads`
        None runs without QUORVEL_THREADS."""
        return self.run_and_warn(threads, args, prefix)[0]

    def run_and_warn(self, threads, args, prefix=None):
        """The outputs of a run, and what it wrote to standard error."""
        r = self.run_tool(*args, prefix=prefix, env={"QUORVEL_THREADS": threads})
        self.assertEqual(0, r.returncode, r.stderr)
        out = {"console": stable(r.stdout)}
        for name in ("report.sha", "report.sha.t"):
            if os.path.exists(self.path(name)):
                data = self.read(name)
                out[name] = timing_without_times(data) if name.endswith(".t") else stable(data)
                os.remove(self.path(name))
        return out, own_lines(r.stderr) if self.tool.emulator else r.stderr

    def check_tree(self, start, prefix=None, option_sets=OPTION_SETS):
        for label, options in option_sets.items():
            args = ["-d", start, "-s", "report.sha"] + options
            alone = self.run_with(ALONE, args, prefix)
            for threads in THREADS:
                with self.subTest(options=label, threads=threads):
                    self.assertEqual(alone, self.run_with(threads, args, prefix))

    def test_ties_empty_folders_and_many_small_files(self):
        # Names that tie under the case fold, in folders and files alike.
        for name in ("b", "B", "a", "A", "a.txt", "A.TXT", "_", "~", "10", "9"):
            self.write("t/" + name, name.encode() * 3)
            self.write("t/Sub/" + name, name.encode())
            self.write("t/sub/" + name, name.encode() * 2)
        for folder in ("t/empty", "t/nested/empty/deeper", "t/Sub/empty"):
            os.makedirs(self.path(folder))
        for d in range(12):
            for f in range(60):
                self.write("t/many/d%02d/f%03d" % (d, f), b"%d-%d" % (d, f))
        self.check_tree("t")

    def test_big_files_among_small_ones(self):
        # Sizes around the chunk boundaries, and files long enough to be read ahead.
        for i, size in enumerate((0, 1, 262143, 262144, 262145, 524289, 786433, 3 << 20,
                                  (5 << 20) + 55, (9 << 20) + 7)):
            self.write_sized("t/big/f%02d.bin" % i, size)
            self.write("t/big/small%02d" % i, b"s" * i)
        self.write_sized("t/one/only.bin", (6 << 20) + 3)
        self.check_tree("t", option_sets={k: OPTION_SETS[k] for k in ("defaults", "legacy")})

    def test_entries_that_cannot_be_read_or_have_vanished(self):
        if self.tool.is_windows:
            self.skipTest("links, FIFOs and sockets are POSIX entries")
        self.write("t/a", b"a")
        self.write("t/z", b"z" * 1000)
        self.write("t/sub/kept", b"k")
        os.symlink("gone", self.path("t/vanished"))         # a file gone before it is opened
        os.symlink("nowhere", self.path("t/sub/vanished"))
        os.symlink("..", self.path("t/sub/up"))             # a link back up the walk
        os.mkfifo(self.path("t/fifo"))
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(self.path("t/sub/socket"))
        self.check_tree("t")

    def test_unreadable_files_and_folders(self):
        runner = self.unprivileged()
        for i in range(40):
            self.write("t/f%02d" % i, b"x" * i)
        self.write("t/closed/inner", b"i")
        self.write("t/noexec/n", b"n")
        self.write("t/deep/secret", b"s" * 10)
        self.write_sized("t/deep/big", 2 << 20)
        for path, mode in (("t/f07", 0o000), ("t/f23", 0o000), ("t/deep/secret", 0o000),
                           ("t/deep/big", 0o000), ("t/closed", 0o000), ("t/noexec", 0o644)):
            os.chmod(self.path(path), mode)
            self.addCleanup(os.chmod, self.path(path), 0o755)
        self.check_tree(self.path("t"), prefix=runner)

    def on_terminal(self, threads, args):
        """The console text of a run on a pseudo-terminal."""
        code, console, err = self.tool.run_on_terminal(args, cwd=self.dir,
                                                       env={"QUORVEL_THREADS": threads})
        self.assertEqual(0, code, err)
        return console

    def test_terminal_shows_errors_where_the_report_has_them(self):
        if self.tool.is_windows:
            self.skipTest("pseudo-terminals are POSIX")
        for d in range(6):
            for f in range(30):
                self.write("t/d%d/f%02d" % (d, f), b"x" * f)
            os.symlink("gone", self.path("t/d%d/vanished" % d))
        self.write_sized("t/d3/big", 6 << 20)
        for args in (["-d", "t", "-s", "report.sha"], ["-d", "t", "-v"]):
            alone = self.on_terminal(ALONE, args)
            for threads in THREADS:
                with self.subTest(args=args, threads=threads):
                    console = self.on_terminal(threads, args)
                    self.assertEqual(stable(strip_progress(alone)), stable(strip_progress(console)))
                    self.assertEqual(6, console.count(b"Error opening file t/d"))
                    # What the terminal is left showing before the end: the megabytes listed and
                    # the file the report has reached.
                    self.assertRegex(console, rb"T: +\d+Mb F: +[0-9.]+%  t/d5/\S+\r")

    def test_values_that_are_no_count_warn_once_and_run_alone(self):
        for d in range(3):
            for f in range(20):
                self.write("t/d%d/f%02d" % (d, f), b"x" * f)
        self.write_sized("t/d1/big", 5 << 20)
        args = ["-d", "t", "-s", "report.sha", "-p"]
        alone = self.run_and_warn(ALONE, args)
        self.assertEqual(b"", alone[1])
        self.assertEqual(alone, self.run_and_warn(None, args))
        not_a_number = "is not a decimal number; the run uses one thread"
        for value, why in (("abc", not_a_number), ("4x", not_a_number), ("0x10", not_a_number),
                           ("-1", not_a_number), ("100000000000000000000000",
                                                  "is too big a number; the run uses one thread")):
            with self.subTest(value=value):
                line = "quorvel: QUORVEL_THREADS='%s' %s\n" % (value, why)
                self.assertEqual((alone[0], self.tool.eol(line.encode())),
                                 self.run_and_warn(value, args))
        # Blanks around a number are no mistake.
        self.assertEqual(alone, self.run_and_warn(" 4\t", args))

    def test_zero_is_taken_within_the_cpus_the_run_may_use(self):
        # How many workers start cannot be seen from outside; that "0" on one CPU is a run like
        # any other can.
        if shutil.which("taskset") is None:
            self.skipTest("taskset is not installed")
        for f in range(30):
            self.write("t/f%02d" % f, b"y" * f)
        args = ["-d", "t", "-s", "report.sha", "-p"]
        alone = self.run_and_warn(ALONE, args)
        for threads in ("0", None):
            with self.subTest(threads=threads):
                self.assertEqual(alone,
                                 self.run_and_warn(threads, args, prefix=["taskset", "-c", "0"]))

    def test_single_file_read_ahead(self):
        self.write_sized("big.bin", (7 << 20) + 13)
        self.write("small.bin", b"small")
        for name in ("big.bin", "small.bin", "missing.bin"):
            for options in (["-p"], ["-o"], ["-v"]):
                args = ["-f", name, "-s", "report.sha"] + options
                alone = self.run_with(ALONE, args)
                for threads in ("2", None):
                    with self.subTest(name=name, options=options, threads=threads):
                        self.assertEqual(alone, self.run_with(threads, args))

    def test_resource_limits_give_the_single_thread_report(self):
        # Threads, memory or descriptors that cannot all be had mean fewer workers, down to the
        # walk on its own: never a failed run, an error line of the run's own making, or another
        # report. At most one line on standard error says how many workers could be had, and one
        # that a reader thread could not.
        if self.tool.is_windows or shutil.which("prlimit") is None:
            self.skipTest("needs prlimit on a native build")
        with open(self.tool.binary, "rb") as f:
            image = f.read()
        if any(mark in image for mark in (b"__asan_init", b"__tsan_init")):
            self.skipTest("a sanitizer's runtime needs threads, memory and descriptors of its own")
        runner = self.unprivileged()
        for d in range(3):
            for f in range(20):
                self.write("t/d%d/f%02d" % (d, f), b"z" * (f * 37))
        self.write_sized("t/d1/big", 5 << 20)
        for d in range(1000):  # many small folders: listings made ahead take memory too
            self.write("t/m/%04d/f" % d, b"m")
        limits = (("threads", lambda n: "--nproc=3"),
                  ("address space", lambda n: "--as=%d" % (60 << 20)),
                  ("descriptors", lambda n: "--nofile=%d" % (n + 7)))
        runs = ((["-d", "t", "-s", "report.sha", "-p"], 2),
                (["-d", "t", "-s", "report.sha", "-p"], 15),
                (["-f", "t/d1/big", "-s", "report.sha", "-p"], 2))
        fewer = re.compile(rb"(quorvel: \d+ of the \d+ worker threads asked for could be started; "
                           rb"the run goes on with \d+\n)?"
                           rb"(quorvel: no thread could be started to read ahead; files were read "
                           rb"in turn\n)?")
        # Unset, the count is nobody's request: fewer workers than CPUs is no shortfall to tell.
        unasked = re.compile(rb"(quorvel: no thread could be started to read ahead; files were "
                             rb"read in turn\n)?")
        for args, n in runs + tuple((args, None) for args, n in runs[1:]):
            alone = self.run_with(ALONE, args, prefix=runner)
            for name, limit in limits:
                with self.subTest(limit=name, args=args[0], threads=n):
                    outputs, err = self.run_and_warn(
                        None if n is None else str(n), args,
                        prefix=runner + ["prlimit", limit(n or 15), "--"])
                    self.assertEqual(alone, outputs)
                    self.assertIsNotNone((unasked if n is None else fewer).fullmatch(err), err)

    def test_report_inside_the_tree_behind_a_large_folder(self):
        # The new report is well past its first write while the walk still lists the folders
        # before the one it lies in; that folder shows the earlier report as it stood, whatever
        # the threads.
        for f in range(3000):
            self.write("t/a/f%04d" % f, b"q" * (f % 50))
        self.write("t/sub/keep", b"k")
        args = ["-d", "t", "-s", "t/sub/report.sha"]
        r = self.run_tool(*args, env={"QUORVEL_THREADS": ALONE})
        self.assertEqual(0, r.returncode, r.stderr)
        earlier = self.read("t/sub/report.sha")
        self.assertGreater(len(earlier), 1 << 17)
        line = b" %s report.sha\r\n" % hashlib.sha1(earlier).hexdigest().encode()
        reports = {}
        for threads in (ALONE, "2", "15", None):
            with self.subTest(threads=threads):
                self.write("t/sub/report.sha", earlier, stamp=1234567890)
                r = self.run_tool(*args, env={"QUORVEL_THREADS": threads})
                self.assertEqual(0, r.returncode, r.stderr)
                report = self.read("t/sub/report.sha")
                self.assertIn(line, report)
                # Its folder's date is the moment the run made its new file there.
                reports[threads] = re.sub(rb"[0-9.]{10} [0-9:]{8}( -{40} sub\r\n)", rb"\1",
                                          stable(report))
        for threads in ("2", "15", None):
            self.assertEqual(reports[ALONE], reports[threads])


if __name__ == "__main__":
    main()
