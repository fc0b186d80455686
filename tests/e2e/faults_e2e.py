#!/usr/bin/env python3
"""End-to-end tests of hostile surroundings: closed or failing standard streams, links and names
built to mislead a walk or a report, output names that are no place for a report, clashing runs,
dates and sizes past the usual widths, deep trees under a low descriptor limit.

    faults_e2e.py --binary build/quorvel [--emulator wine] [-k pattern]...
"""
import hashlib
import os
import re
import shutil
import socket
import subprocess
import sys
import time

from fixtures import (EARLIER_REPORT, HEADER, ScratchCase, days_from_civil, errors, format_size, main, read_bytes,
                      shell, stable, timing_without_times)

# The tree most cases run over.
SMALL_TREE = {"t/a": b"a", "t/sub/b": b"bb", "t/sub/deeper/c": b"ccc", "t/z": b"z" * 5}


class Streams(ScratchCase):
    def setUp(self):
        super().setUp()
        if self.tool.is_windows:
            self.skipTest("POSIX descriptors")
        self.write_tree(SMALL_TREE)

    def test_closed_standard_streams(self):
        # A closed descriptor must not be taken by a file the run opens, or console text would
        # land in the report or the timing log.
        # Console text past the console's buffer, so that some of it is written during the run.
        for k in range(800):
            self.write("t/more/file%03d" % k, b"%d" % k)
        for args in (["-d", "t", "-i"], ["-d", "t", "-p"]):
            normal = self.run_tool(*args, "-s", "normal.sha")
            self.succeeded(normal)
            expected = stable(self.read("normal.sha"))
            self.assertTrue(expected.endswith(b"TOTAL ERRORS: 0\r\n"))
            for closing in (">&-", "2>&-", "<&- >&-", "<&- >&- 2>&-"):
                with self.subTest(args=args, closing=closing):
                    self.keep()
                    r = self.run_tool(*args, "-s", "closed.sha", prefix=shell(closing))
                    self.succeeded(r)
                    self.assertEqual(expected, stable(self.read("closed.sha")))
                    if "-p" in args:
                        self.assertEqual(timing_without_times(self.read("normal.sha.t")),
                                         timing_without_times(self.read("closed.sha.t")))
                    self.unchanged(written=["closed.sha", "closed.sha.t"])

    def test_console_pipe_closed_early(self):
        many = self.path("many")
        os.makedirs(many)
        for k in range(3000):
            with open(os.path.join(many, "file%04d" % k), "wb") as f:
                f.write(b"%d" % k)
        self.keep()
        p = self.tool.popen(["-d", "many"], cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        head = os.read(p.stdout.fileno(), 10)
        p.stdout.close()
        _, err = p.communicate(timeout=300)
        self.assertEqual(10, len(head))
        self.assertEqual(0, p.returncode, err)  # not the end of the process by SIGPIPE
        self.assertEqual(b"", err)
        report = self.read("folder.sha")
        self.assertIn(b"Files            :            3000\r\n", report)
        self.assertTrue(report.endswith(b"TOTAL ERRORS: 0\r\n"), report[-200:])
        self.unchanged(written=["folder.sha"])

        # With -v the console is the report: its loss is a failed run, still no SIGPIPE.
        p = self.tool.popen(["-d", "many", "-v"], cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.read(p.stdout.fileno(), 10)
        p.stdout.close()
        _, err = p.communicate(timeout=300)
        self.assertEqual(1, p.returncode, err)
        self.assertEqual(1, len(err.splitlines()), err)

    def test_console_on_a_full_device(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("needs /dev/full")
        for args in (["-d", "t", "-v"], ["-f", "t/a", "-v"]):
            with self.subTest(args=args):
                self.keep()
                r = self.run_tool(*args, prefix=shell(">/dev/full"))
                self.assertEqual(1, r.returncode)
                self.assertEqual(1, len(r.stderr.splitlines()), r.stderr)
                self.unchanged()


class Walks(ScratchCase):
    def test_two_links_to_each_next_folder(self):
        # d00 .. d21 each hold links "a" and "b" to the next folder: followed blindly, 2^22 walks.
        chain = self.path("c")
        os.makedirs(chain)
        for k in range(23):
            os.makedirs(os.path.join(chain, "d%02d" % k))
            with open(os.path.join(chain, "d%02d" % k, "f"), "wb") as f:
                f.write(b"x")
            if k < 22:
                for link in ("a", "b"):
                    os.symlink(os.path.join("..", "d%02d" % (k + 1)), os.path.join(chain, "d%02d" % k, link))
        self.keep()
        started = time.monotonic()
        r = self.run_tool("-d", self.tool.sep.decode().join(["c", "d00"]), timeout=120)
        self.assertLess(time.monotonic() - started, 60)
        self.succeeded(r)
        report = self.read("folder.sha")
        sep = self.tool.sep
        top = b"c" + sep + b"d00"
        for k in range(23):
            walked = top + (sep + b"a") * k
            self.assertEqual(1, report.count(b"\r\n>" + walked + b"\r\n"), k)
            if k < 22:
                refused = walked + sep + b"b"
                self.assertIn(b"\r\n>" + refused + b"\r\nError listing dir:'" + refused + b"'\r\nTOTAL:", report)
        self.assertEqual(23 + 22, report.count(b"\r\n>"))
        self.assertIn(b"Total size:                     23\r\n", report)
        self.assertIn(b"Files            :              23\r\n", report)
        self.assertIn(b"Folders          :              44\r\n", report)
        self.assertEqual(22 + self.tool.volume_errors(), errors(report))
        self.assertLess(len(report), 32 * 1024)
        self.unchanged(written=["folder.sha"])

    def test_folder_listed_but_not_entered_with_y(self):
        runner = self.unprivileged()
        self.write_tree(SMALL_TREE)
        os.makedirs(self.path("t", "noexec", "inner"))
        self.write("t/noexec/n", b"n")
        os.chmod(self.path("t", "noexec"), 0o644)  # its names can be read, nothing in it reached
        self.addCleanup(os.chmod, self.path("t", "noexec"), 0o755)
        reports = []
        for extra in ([], ["-y"]):
            r = self.run_tool("-d", "t", *extra, prefix=runner)
            self.succeeded(r)
            reports.append(stable(self.read("folder.sha")))
        plain, with_y = reports
        go_to = re.findall(rb"Error go to dir:'([^']*)'\r\n", with_y)
        self.assertEqual([b"t/noexec", b"t/noexec/inner"], go_to)
        self.assertIn(b">t/noexec\r\nError go to dir:'t/noexec'\r\n", with_y)
        # The folders that can be entered, before and after it, are listed as without -y.
        self.assertIn(b">t/sub/deeper\r\n", with_y)
        self.assertIn(b" z\r\n", with_y)
        without = re.sub(rb"Error go to dir:'[^']*'\r\n", b"", with_y)
        without = without.replace(b"TOTAL ERRORS: %d\r\n" % errors(with_y),
                                  b"TOTAL ERRORS: %d\r\n" % (errors(with_y) - len(go_to)))
        self.assertEqual(plain, without)

    def test_y_from_a_start_folder_that_can_be_searched_not_read(self):
        runner = self.unprivileged()
        self.write_tree(SMALL_TREE)
        out = self.path("out")
        os.makedirs(out)
        os.chmod(out, 0o777)
        reports = []
        for extra in ([], ["-y"]):
            os.chmod(self.dir, 0o711)
            r = self.run_tool("-d", "t", *extra, "-s", os.path.join(out, "r.sha"), prefix=runner)
            os.chmod(self.dir, 0o777)
            self.succeeded(r)
            reports.append(stable(self.read("out/r.sha")))
        self.assertEqual(0, errors(reports[0]) - self.tool.volume_errors())
        self.assertEqual(reports[0], reports[1])

    def test_start_path_that_is_no_folder(self):
        if self.tool.is_windows:
            self.skipTest("POSIX special files")
        os.mkfifo(self.path("pipe"))
        started = time.monotonic()
        r = self.run_tool("-d", "pipe", "-s", "r.sha", timeout=30)
        self.assertLess(time.monotonic() - started, 10)
        self.succeeded(r)
        self.assertIn(b"Error listing dir:'pipe'\r\n", self.read("r.sha"))

    def test_start_path_with_a_line_break(self):
        if self.tool.is_windows:
            self.skipTest("POSIX names")
        self.write("st\nart/a", b"a")
        r = self.run_tool("-d", "st\nart", "-s", "r.sha")
        self.succeeded(r)
        report = self.read("r.sha")
        self.assertIn(b"Error name holds a line break:'st?art'\r\nSHA1 of folders: st?art\r\n", report)
        self.assertIn(b">st?art\r\n", report)
        self.assertNotIn(b"st\nart", report)
        self.assertEqual(1 + self.tool.volume_errors(), errors(report))

    def test_deep_tree_under_a_low_descriptor_limit(self):
        if self.tool.emulator:
            self.skipTest("native build only")
        limit = [sys.executable, "-c", "import os, resource, sys; "
                 "resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64)); os.execvp(sys.argv[1], sys.argv[1:])"]
        shown = subprocess.run(limit + ["sh", "-c", "ulimit -n"], capture_output=True, check=True).stdout
        self.assertEqual(b"64", shown.strip())
        depth = 1500
        fd = os.open(self.dir, os.O_RDONLY)
        os.mkdir("deep", dir_fd=fd)
        self.addCleanup(subprocess.run, ["rm", "-rf", self.path("deep")])  # deeper than rmtree's recursion
        for level in range(depth + 1):
            fd2 = os.open("deep" if level == 0 else "d", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = fd2
            if level < depth:
                os.mkdir("d", dir_fd=fd)
                with open(os.open("f", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "wb") as f:
                    f.write(b"f")
        os.close(fd)
        self.keep()
        r = self.run_tool("-d", "deep", timeout=600, prefix=limit)
        self.succeeded(r)
        report = self.read("folder.sha")
        opened = re.findall(rb"\r\n>(deep[^\r]*)\r\n", report)
        self.assertEqual([b"deep" + b"/d" * k for k in range(depth + 1)], opened)
        self.assertEqual(depth, report.count(b" " + hashlib.sha1(b"f").hexdigest().encode() + b" f\r\n"))
        self.assertIn(b"Files            :            1500\r\n", report)
        self.assertEqual(0, errors(report))
        self.unchanged(written=["folder.sha"])


class Names(ScratchCase):
    def setUp(self):
        super().setUp()
        if self.tool.is_windows:
            self.skipTest("POSIX names")

    def test_names_that_forge_report_lines(self):
        forged = b"[        ]                  5 01.01.2024 09:00:00 aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d forged.txt"
        names = [b"fake\n" + forged, b"fake\r\n" + forged]
        os.makedirs(self.path("t"))
        for name in names:
            with open(os.path.join(os.fsencode(self.path("t")), name), "wb") as f:
                f.write(b"real")
        self.keep()
        r = self.run_tool("-d", "t")
        self.succeeded(r)
        report = self.read("folder.sha")
        # Every line ends in CR LF: no bare LF or CR made a line of its own.
        self.assertEqual(report.count(b"\r\n"), report.count(b"\n"))
        self.assertEqual(report.count(b"\r\n"), report.count(b"\r"))
        lines = report.split(b"\r\n")
        self.assertNotIn(forged, lines)
        self.assertTrue(all(b"fake?" in l for l in lines if b"forged.txt" in l))
        digest = hashlib.sha1(b"real").hexdigest().encode()
        for name in names:
            shown = name.replace(b"\r", b"?").replace(b"\n", b"?")
            self.assertRegex(report, rb"\r\n\[ {8}\] {18}4 [0-9. :]{19} " + digest + b" " + re.escape(shown) + rb"\r\n")
            error = b"Error name holds a line break:'t/" + shown + b"'\r\n"
            self.assertEqual(1, report.count(error))
            self.assertIn(error.replace(b"\r\n", b"\n"), r.stdout)
        self.assertEqual(2, errors(report))
        self.unchanged(written=["folder.sha"])

    def test_control_bytes_on_a_terminal(self):
        name = b"esc\x1b[31mred"
        shown = b"esc?[31mred"
        os.makedirs(self.path("t"))
        with open(os.path.join(os.fsencode(self.path("t")), name), "wb") as f:
            f.write(b"e")
        for args in (["-d", "t"], ["-d", "t", "-v"]):
            with self.subTest(args=args):
                code, console, err = self.tool.run_on_terminal(args, cwd=self.dir)
                self.assertEqual(0, code, err)
                self.assertNotIn(b"\x1b", console)
                if "-v" in args:
                    self.assertRegex(console, rb" [0-9a-f]{40} " + re.escape(shown) + rb"\r?\r\n")
                else:
                    self.assertIn(b"t/" + shown + b"\r", console)
                    self.assertIn(b" " + name + b"\r\n", self.read("folder.sha"))
        # Redirected, the console text is the report itself and keeps every byte.
        r = self.run_tool("-d", "t", "-v")
        self.assertIn(b" " + name + b"\n", r.stdout)


class Outputs(ScratchCase):
    def setUp(self):
        super().setUp()
        self.write_tree(SMALL_TREE)

    def test_report_named_after_a_data_file(self):
        self.write("t/data.bin", b"data")
        self.write("t/sub/data.bin", b"more")
        self.write("t/rep.t", b"not a timing log")
        for args, named in [(["-s", "t/data.bin"], "'t/data.bin'"),
                            (["-s", "t/sub/data.bin"], "'t/sub/data.bin'"),
                            (["-p", "-s", "t/rep"], "'t/rep.t'")]:
            with self.subTest(args=args):
                self.keep()
                self.refused(self.run_tool("-d", "t", *args), named)
                self.unchanged()
        # A report of an earlier run in the walked folder is written over, and its timing log.
        os.makedirs(self.path("w"))
        self.write("w/x", b"x")
        for extra in ([], ["-p"]):
            for _ in range(2):
                r = self.run_tool("-d", ".", *extra, cwd=self.path("w"))
                self.succeeded(r)
                report = self.read("w/folder.sha")
                self.assertTrue(report.startswith(HEADER))
                self.assertRegex(report, rb" [0-9a-f]{40} x\r\n")
                self.assertEqual(self.tool.volume_errors(), errors(report))

    def test_outputs_that_are_other_names_of_what_the_run_uses(self):
        self.write("t/data.bin", b"data")
        os.link(self.path("t/data.bin"), self.path("hard.bin"))
        self.write("t/notes", EARLIER_REPORT)
        self.write("t/notes.t", b"42 is the answer\r\nprecious\r\n")
        self.write("r.sha", EARLIER_REPORT)
        same_as_report = []
        if not self.tool.is_windows:
            os.symlink("r.sha", self.path("r.sha.t"))
            same_as_report = [(["-s", "r.sha", "-p"], "'r.sha.t'")]
        for args, named in [(["-s", "hard.bin"], "'hard.bin'"),
                            (["-s", "t/notes", "-p"], "'t/notes.t'")] + same_as_report:
            with self.subTest(args=args):
                self.keep()
                self.refused(self.run_tool("-d", "t", *args), named)
                self.unchanged()
        # The console written into the report itself (Wine tells nothing of a standard output
        # it inherits from a POSIX parent).
        if self.tool.is_windows:
            return
        self.keep()
        with open(self.path("r.sha"), "ab") as out:
            p = self.tool.popen(["-d", "t", "-s", "r.sha"], cwd=self.dir, stdout=out,
                             stderr=subprocess.PIPE)
            _, err = p.communicate(timeout=60)
        self.assertEqual(1, p.returncode, err)
        self.assertIn(b"'r.sha'", err)
        self.unchanged()

    def test_data_file_the_run_may_write_but_not_read(self):
        runner = self.unprivileged()
        self.write("t/secret", b"cannot be read, can be written")
        os.chmod(self.path("t/secret"), 0o222)
        self.addCleanup(os.chmod, self.path("t/secret"), 0o644)
        self.keep()
        r = self.run_tool("-d", "t", "-s", "t/secret", prefix=runner)
        self.refused(r, "'t/secret'")
        self.unchanged()

    def test_empty_file_or_older_report_in_the_tree_takes_the_report(self):
        # An interrupted run of an older release left an empty report; a whole report of an
        # older release is one too.
        self.succeeded(self.run_tool("-d", ".", "-s", "../older.sha", cwd=self.path("t")))
        older = self.read("older.sha").replace(HEADER, b"Generated by Quorvel v0.9.\r\n")
        for old in (b"", older):
            with self.subTest(old=old):
                self.write("t/folder.sha", old)
                self.write("t/folder.sha.t", b"")
                r = self.run_tool("-d", ".", "-p", cwd=self.path("t"))
                self.succeeded(r)
                self.assertTrue(self.read("t/folder.sha").startswith(HEADER))

    def test_timing_log_that_cannot_be_created(self):
        for old in (EARLIER_REPORT, None):
            with self.subTest(old=old):
                if old is not None:
                    self.write("keep.sha", old)
                elif os.path.exists(self.path("keep.sha")):
                    os.remove(self.path("keep.sha"))
                os.makedirs(self.path("keep.sha.t"), exist_ok=True)
                self.keep()
                self.refused(self.run_tool("-d", "t", "-s", "keep.sha", "-p"), "keep.sha.t")
                self.unchanged()

    def test_lock_on_the_final_names_does_not_block(self):
        # A report used as a lock of its own (flock REPORT quorvel ... -s REPORT) is replaced
        # as usual: the runs lock their new files, never the names.
        if self.tool.is_windows:
            self.skipTest("the lock of another POSIX process")
        import fcntl
        for locked, args in [("r.sha", ["-s", "r.sha"]), ("r.sha.t", ["-s", "r.sha", "-p"]),
                             ("q.sha.t", ["-s", "q.sha", "-p"])]:  # q.sha absent
            with self.subTest(locked=locked):
                for name in ("r.sha", "r.sha.t", "q.sha.t"):
                    self.write(name, b"")
                with open(self.path(locked), "rb+") as held:
                    fcntl.flock(held, fcntl.LOCK_EX)
                    r = self.run_tool("-d", "t", *args, timeout=30)
                self.succeeded(r)
                self.assertTrue(self.read(args[1]).startswith(HEADER))

    def test_report_named_after_no_file(self):
        def fifo(p):
            os.mkfifo(p)

        def folder(p):
            os.mkdir(p)

        def unix_socket(p):
            s = socket.socket(socket.AF_UNIX)
            s.bind(p)
            self.addCleanup(s.close)

        makers = [folder] if self.tool.is_windows else [fifo, folder, unix_socket]
        for make in makers:
            kind = make.__name__
            for args, name in [(["-s", kind], kind), (["-s", kind + "-log", "-p"], kind + "-log.t")]:
                with self.subTest(kind=kind, args=args):
                    make(self.path(name))
                    self.keep()
                    started = time.monotonic()
                    r = self.run_tool("-d", "t", *args, timeout=30)
                    self.assertLess(time.monotonic() - started, 10)
                    self.refused(r, name)
                    self.unchanged()


def not_earlier(name):
    return "quorvel: '%s' is not an earlier report of this tool; choose another name with -s" % name


class Replacing(ScratchCase):
    """The outputs reach their names only whole, and never in place of a data file."""

    def setUp(self):
        super().setUp()
        self.write_tree(SMALL_TREE)

    def test_data_files_reached_any_way_are_refused(self):
        self.write("outside/data.txt", b"precious data\n")
        self.write("rep.sha.t", b"12 3400 room1\r\n13 3500 room2\r\n")
        os.symlink(os.path.join("..", "outside"), self.path("t/lnkdir"))
        os.symlink(os.path.join("..", "outside", "data.txt"), self.path("t/lnk.txt"))
        cases = [
            ("through_a_folder_link", ["-d", "t", "-s", "t/lnkdir/data.txt"], "t/lnkdir/data.txt"),
            ("beside_a_folder_link_to_it", ["-d", "t", "-s", "outside/data.txt"], "outside/data.txt"),
            ("through_a_file_link", ["-d", "t", "-s", "t/lnk.txt"], "t/lnk.txt"),
            ("the_folder_run_names_itself", ["-d", "outside/data.txt", "-s", "outside/data.txt"],
             "outside/data.txt"),
        ]
        for name, args, shown in cases:
            with self.subTest(name):
                self.keep()
                self.refused_exactly(self.run_tool(*args), not_earlier(shown))
                self.unchanged()
        with self.subTest("timing_log_look_alike"):
            self.keep()
            self.refused_exactly(self.run_tool("-d", "t", "-p", "-s", "rep.sha"),
                                 "quorvel: 'rep.sha.t' is not an earlier timing log of this tool; "
                                 "choose another name with -s")
            self.unchanged()
        if not self.tool.is_windows and os.geteuid() == 0:
            os.makedirs(self.path("t/mnt"))
            if subprocess.run(["mount", "--bind", self.path("outside"), self.path("t/mnt")],
                              capture_output=True).returncode == 0:
                self.addCleanup(subprocess.run, ["umount", self.path("t/mnt")])
                with self.subTest("through_a_bind_mount"):
                    self.keep()
                    self.refused_exactly(self.run_tool("-d", "t", "-s", "t/mnt/data.txt"),
                                         not_earlier("t/mnt/data.txt"))
                    self.unchanged()

    def test_empty_report_name_is_refused(self):
        self.keep()
        self.refused_exactly(self.run_tool("-d", "t", "-s", ""),
                             "quorvel: the name given with -s is empty; name the report with -s")
        self.unchanged()

    def test_hard_linked_snapshot_keeps_its_content(self):
        self.succeeded(self.run_tool("-d", "t", "-s", "r.sha", "-p"))
        os.makedirs(self.path("snap"))
        for name in ("r.sha", "r.sha.t"):
            os.link(self.path(name), self.path("snap", name))
        old = {name: self.read(name) for name in ("r.sha", "r.sha.t")}
        self.write("t/new", b"new file")
        self.succeeded(self.run_tool("-d", "t", "-s", "r.sha", "-p"))
        self.assertIn(b" new\r\n", self.read("r.sha"))
        for name, data in old.items():
            self.assertEqual(data, self.read(os.path.join("snap", name)), name)

    def test_link_as_report_name_is_written_where_it_points(self):
        if self.tool.is_windows:
            self.skipTest("POSIX links as report names")
        os.makedirs(self.path("made"))
        for name, target in [("dangling.sha", "made/new.sha"), ("live.sha", "made/old.sha")]:
            with self.subTest(name):
                if name == "live.sha":
                    self.write(target, b"")
                os.symlink(target, self.path(name))
                r = self.run_tool("-d", "t", "-s", name, "-p")
                self.succeeded(r)
                self.assertTrue(os.path.islink(self.path(name)))
                self.assertTrue(self.read(target).startswith(HEADER))
                self.assertTrue(os.path.isfile(self.path(name + ".t")))
        self.no_new_files()

    def big_tree(self):
        """A tree whose run lasts: a sparse file of a few GiB, read as zeros."""
        with open(self.path("t", "sparse.bin"), "wb") as f:
            f.truncate(3 * 1024 ** 3)

    def wait_for(self, name, p):
        deadline = time.monotonic() + 60
        while not os.path.exists(self.path(name)):
            self.assertIsNone(p.poll(), "the run ended before its new file was seen")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.002)

    def test_signals_leave_the_earlier_outputs(self):
        import signal
        self.big_tree()
        self.write("r.sha", EARLIER_REPORT)
        self.write("r.sha.t", b"    5          1 t/a\r\n")
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.keep()
                p = self.tool.popen(["-d", "t", "-s", "r.sha", "-p"], cwd=self.dir,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.wait_for("r.sha.quorvel-new", p)
                p.send_signal(sig)
                p.communicate(timeout=120)
                if self.tool.is_windows:
                    # Wine ends the process its own way: what matters is that nothing earlier
                    # changed; a new file left behind is named by the next run.
                    for name in ("r.sha.quorvel-new", "r.sha.t.quorvel-new"):
                        if os.path.exists(self.path(name)):
                            os.remove(self.path(name))
                else:
                    self.assertEqual(-sig, p.returncode)
                self.unchanged()

    def test_second_run_is_refused_while_the_first_writes(self):
        import signal
        if self.tool.is_windows:
            self.skipTest("stopping a POSIX process")
        self.big_tree()
        p = self.tool.popen(["-d", "t", "-s", "r.sha"], cwd=self.dir, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
        self.addCleanup(p.kill)
        self.wait_for("r.sha.quorvel-new", p)
        p.send_signal(signal.SIGSTOP)
        try:
            self.refused_exactly(self.run_tool("-d", "t", "-s", "r.sha", timeout=30),
                                 "quorvel: cannot create the report 'r.sha': another run is writing it")
            # Nor may its new file be taken for an earlier report and written over.
            self.refused_exactly(
                self.run_tool("-d", "t", "-s", "r.sha.quorvel-new", timeout=30),
                "quorvel: 'r.sha.quorvel-new' is the unfinished file of a run, not a place for "
                "the report; choose another name with -s")
        finally:
            p.send_signal(signal.SIGCONT)
        _, err = p.communicate(timeout=120)
        self.assertEqual(0, p.returncode, err)
        self.no_new_files()

    def test_left_over_new_file_says_what_to_remove(self):
        self.write("r.sha.quorvel-new", b"cut short")
        self.keep()
        self.refused_exactly(self.run_tool("-d", "t", "-s", "r.sha"),
                             "quorvel: cannot create the report 'r.sha': 'r.sha.quorvel-new' was "
                             "left by a run that did not finish; remove it")
        self.unchanged()

    def flock_failing(self):
        """An LD_PRELOAD prefix under which every flock fails as on NFS without a lock manager."""
        cc = shutil.which("cc") or shutil.which("gcc")
        if self.tool.is_windows or cc is None:
            self.skipTest("needs a C compiler and a POSIX build")
        source = self.path("noflock.c")
        with open(source, "w") as f:
            f.write("#include <errno.h>\nint flock(int fd, int op) { (void)fd; (void)op; "
                    "errno = ENOLCK; return -1; }\n")
        shim = self.path("noflock.so")
        subprocess.run([cc, "-shared", "-fPIC", "-o", shim, source], check=True)
        # A sanitizer build wants its runtime first; the shim goes before it, which is harmless.
        asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)
        return ["env", "LD_PRELOAD=" + shim, "ASAN_OPTIONS=" + asan]

    def test_without_locks_the_new_file_is_the_lock(self):
        prefix = self.flock_failing()
        self.write("r.sha", b"")
        r = self.run_tool("-d", "t", "-s", "r.sha", "-p", prefix=prefix)
        self.succeeded(r)
        self.assertTrue(self.read("r.sha").startswith(HEADER))
        # A new file that exists may be another run's: without locks no run can tell.
        self.write("r.sha.quorvel-new", b"")
        self.keep()
        r = self.run_tool("-d", "t", "-s", "r.sha", prefix=prefix)
        self.refused_exactly(r, "quorvel: cannot create the report 'r.sha': another run is writing it")
        self.unchanged()

    def test_write_failure_ends_the_run_and_keeps_the_earlier_outputs(self):
        import resource
        import signal
        for k in range(40):
            for j in range(100):
                self.write("t/d%02d/f%03d" % (k, j), b"%d" % j)
        self.write("r.sha", EARLIER_REPORT)
        self.write("r.sha.t", b"")
        limit = 100 * 1024

        def small_disk():
            # As a shell starts it: the limit's signal would end the run unless it ignores it.
            # (Wine's own process needs it ignored.)
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN if self.tool.emulator else signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        self.keep()
        r = self.run_tool("-d", "t", "-s", "r.sha", "-p", preexec_fn=small_disk)
        self.failed_with_one_line(r)
        self.assertRegex(r.stderr.decode("latin-1"), r"^quorvel: writing the report 'r.sha' failed: ")
        # Ended at the first failed write: the last folders were never read.
        self.assertNotIn(b"d39", r.stdout)
        self.unchanged()
        self.no_new_files()

    def test_full_file_system_keeps_the_earlier_outputs(self):
        if self.tool.is_windows or os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        small = self.path("small")
        os.makedirs(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount tmpfs here")
        self.addCleanup(subprocess.run, ["umount", small])
        for k in range(3000):
            self.write("t/many/f%04d" % k, b"%d" % k)
        self.write("small/r.sha", EARLIER_REPORT)
        self.keep()
        r = self.run_tool("-d", "t", "-s", "small/r.sha")
        self.assertEqual(1, r.returncode, r.stderr)
        self.assertEqual(["quorvel: writing the report 'small/r.sha' failed: No space left on device"],
                         r.stderr.decode().splitlines())
        self.unchanged()
        self.no_new_files()

    def test_terminal_clears_the_progress_line(self):
        if self.tool.is_windows:
            self.skipTest("a dangling link")
        os.symlink("nowhere", self.path("t/sub/gone"))
        code, console, err = self.tool.run_on_terminal(["-d", "t", "-s", "r.sha"], cwd=self.dir)
        self.assertEqual(0, code, err)
        at = console.index(b"Error opening file t/sub/gone")
        # The line is blanked first, and again at the end under the prompt.
        self.assertRegex(console[:at], rb"\r +\r$")
        self.assertRegex(console, rb"\r +\r$")


SHIM_SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* Stops the process (SIGSTOP) at a fixed point that QUORVEL_SHIM_STOP names: "fsync" before
   every fsync (the run's outputs are whole, not yet moved), "rename" after every move. */
static int stops_at(const char *point) {
  const char *at = getenv("QUORVEL_SHIM_STOP");
  return at != NULL && strcmp(at, point) == 0;
}
int fsync(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (stops_at("fsync")) raise(SIGSTOP);
  return real(fd);
}
int rename(const char *from, const char *to) {
  int (*real)(const char *, const char *) =
      (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  int r = real(from, to);
  if (stops_at("rename")) raise(SIGSTOP);
  return r;
}
int renameat2(int fa, const char *from, int ta, const char *to, unsigned flags) {
  int (*real)(int, const char *, int, const char *, unsigned) =
      (int (*)(int, const char *, int, const char *, unsigned))dlsym(RTLD_NEXT, "renameat2");
  int r = real(fa, from, ta, to, flags);
  if (stops_at("rename")) raise(SIGSTOP);
  return r;
}
"""


class Moves(ScratchCase):
    """What stands under the names at the moment of the move decides it: runs stopped there from
    outside (a preload shim raises SIGSTOP at a fixed point), the names changed meanwhile."""

    def setUp(self):
        super().setUp()
        cc = shutil.which("cc") or shutil.which("gcc")
        if self.tool.is_windows or cc is None:
            self.skipTest("needs a C compiler and a POSIX build")
        self.write_tree(SMALL_TREE)
        source = self.path("shim.c")
        with open(source, "w") as f:
            f.write(SHIM_SOURCE)
        self.shim = self.path("shim.so")
        subprocess.run([cc, "-shared", "-fPIC", "-o", self.shim, source, "-ldl"], check=True)
        self.earlier = self.make_report(name="r.sha") and self.read("r.sha")

    def start(self, stop_at, *args):
        """A run of the tool that stops itself at `stop_at`, with its standard error kept."""
        asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)
        prefix = ["env", "LD_PRELOAD=" + self.shim, "ASAN_OPTIONS=" + asan,
                  "QUORVEL_SHIM_STOP=" + stop_at]
        p = self.tool.popen(list(args), cwd=self.dir, prefix=prefix, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        return p

    def stopped(self, p):
        """Waits until the run has stopped itself (its state in /proc is T)."""
        deadline = time.monotonic() + 120
        while True:
            with open("/proc/%d/stat" % p.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            if state in ("T", "t"):
                return
            self.assertIsNone(p.poll(), "the run ended before it stopped")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.001)

    def go_on(self, p):
        import signal
        p.send_signal(signal.SIGCONT)

    def test_only_the_file_this_run_made_is_moved_or_removed(self):
        import signal
        new = self.path("r.sha.quorvel-new")

        def second_run_in_its_place():
            os.remove(new)
            second = self.start("fsync", "-d", "t", "-s", "r.sha")
            self.stopped(second)
            return second

        def copy_in_its_place():
            os.remove(new)
            self.write("r.sha.quorvel-new", b"someone else's")
            return None

        gone = ("quorvel: cannot put the report 'r.sha' in place: its new file 'r.sha.quorvel-new' "
                "was removed or replaced by another program during the run; whatever stands under "
                "that name now is left alone")
        for name, swap, ending in [("second run", second_run_in_its_place, "exit"),
                                   ("second run, then a signal", second_run_in_its_place, "signal"),
                                   ("another file", copy_in_its_place, "exit")]:
            with self.subTest(name):
                self.earlier = self.read("r.sha")
                first = self.start("fsync", "-d", "t", "-s", "r.sha")
                self.stopped(first)
                second = swap()
                stands = self.read("r.sha.quorvel-new")
                inode = os.stat(new).st_ino
                if ending == "signal":
                    first.send_signal(signal.SIGTERM)
                self.go_on(first)
                _, err = first.communicate(timeout=120)
                if ending == "signal":
                    self.assertEqual(-signal.SIGTERM, first.returncode)
                else:
                    self.assertEqual(1, first.returncode, err)
                    self.assertEqual([gone], err.decode().splitlines())
                # The other file is where it was, as it was; the earlier report too.
                self.assertEqual((inode, stands), (os.stat(new).st_ino, self.read("r.sha.quorvel-new")))
                self.assertEqual(self.earlier, self.read("r.sha"))
                if second is not None:
                    self.go_on(second)
                    _, err = second.communicate(timeout=120)
                    self.assertEqual(0, second.returncode, err)
                    self.assertEqual(stable(self.earlier), stable(self.read("r.sha")))
                else:
                    os.remove(new)
                self.no_new_files()

    def test_the_name_must_still_hold_what_was_judged(self):
        def overwritten():
            with open(self.path("r.sha"), "wb") as f:
                f.write(b"\n")

        def data_moved_over():
            self.write("data", b"precious")
            os.rename(self.path("data"), self.path("r.sha"))

        def made_where_none_was():
            self.write("r.sha", b"")

        changed = ("quorvel: cannot replace the report 'r.sha': it was changed or replaced during "
                   "the run, so it is no longer the file judged fit to be replaced; the new one is "
                   "kept as 'r.sha.quorvel-new'")
        made = ("quorvel: cannot replace the report 'r.sha': a file was put under that name during "
                "the run; the new one is kept as 'r.sha.quorvel-new'")
        for name, change, missing, message in [
                ("written over in place", overwritten, False, changed),
                ("a data file moved over it", data_moved_over, False, changed),
                ("a file made where none was", made_where_none_was, True, made)]:
            with self.subTest(name):
                if missing:
                    os.remove(self.path("r.sha"))
                else:
                    self.write("r.sha", self.earlier)
                p = self.start("fsync", "-d", "t", "-s", "r.sha")
                self.stopped(p)
                change()
                now = self.read("r.sha")
                self.go_on(p)
                _, err = p.communicate(timeout=120)
                self.assertEqual(1, p.returncode, err)
                self.assertEqual([message], err.decode().splitlines())
                self.assertEqual(now, self.read("r.sha"))
                kept = self.read("r.sha.quorvel-new")
                self.assertEqual(stable(self.earlier), stable(kept))
                # The next run names the kept report for what it is.
                self.write("r.sha", self.earlier)
                self.refused_exactly(
                    self.run_tool("-d", "t", "-s", "r.sha"),
                    "quorvel: cannot create the report 'r.sha': 'r.sha.quorvel-new' is a whole "
                    "report that an earlier run could not put in place; move it over 'r.sha' or "
                    "remove it")
                os.remove(self.path("r.sha.quorvel-new"))

    def test_a_signal_between_the_two_moves_waits_for_both(self):
        import signal
        self.succeeded(self.run_tool("-d", "t", "-s", "r.sha", "-p"))
        self.write("r.sha.t", b"")
        self.write("r.sha", self.earlier)
        p = self.start("rename", "-d", "t", "-s", "r.sha", "-p")
        self.stopped(p)  # the report has been moved, the timing log not yet
        p.send_signal(signal.SIGTERM)
        self.go_on(p)
        self.stopped(p)  # the timing log has been moved
        self.go_on(p)
        p.communicate(timeout=120)
        self.assertEqual(-signal.SIGTERM, p.returncode)
        # Both are the new run's: no new report beside an old timing log.
        self.assertEqual(stable(self.earlier), stable(self.read("r.sha")))
        self.assertEqual(4, self.read("r.sha.t").count(b"\r\n"))
        self.no_new_files()


class Judging(ScratchCase):
    """What may stand under an output's name, and what the run says of what may not."""

    def setUp(self):
        super().setUp()
        self.write_tree(SMALL_TREE)

    def test_an_earlier_report_is_one_the_reader_proves_whole(self):
        self.make_report(name="folder.rep")
        self.make_report("-b", "-t", name="terse.rep")
        self.make_report(target="t/a", name="single.rep")
        self.make_report(name="timed.rep") and self.make_report("-p", name="timed.rep")
        folder, single = self.read("folder.rep"), self.read("single.rep")
        listed = HEADER + b"Sorry this mode currenty unsupported"
        cases = [("a folder report", folder, True), ("a terse report of one folder", self.read("terse.rep"), True),
                 ("a single file's report", single, True), ("a list run's answer", listed, True),
                 ("an empty file", b"", True),
                 ("notes added", folder + b"checked by hand\r\n", False),
                 ("two folder reports joined", folder + folder, False),
                 ("a single and a folder report joined", single + folder, False),
                 ("cut after its header", HEADER, False), ("cut inside", folder[:len(folder) // 2], False),
                 ("a list run's answer with a line end", listed + b"\r\n", False)]
        for name, data, replaced in cases:
            with self.subTest(name):
                self.write("r.sha", data)
                self.keep()
                r = self.run_tool("-d", "t", "-s", "r.sha")
                if replaced:
                    self.succeeded(r)
                    self.assertEqual(stable(folder), stable(self.read("r.sha")))
                else:
                    self.refused_exactly(r, not_earlier("r.sha"))
                    self.unchanged()
        log = self.read("timed.rep.t")
        for name, data, replaced in [("a timing log", log, True), ("a line added", log + b"note\r\n", False),
                                     ("a line without its CR", log + b"    1          1 t/a\n", False)]:
            with self.subTest(name):
                self.write("r.sha", folder)
                self.write("r.sha.t", data)
                self.keep()
                r = self.run_tool("-d", "t", "-s", "r.sha", "-p")
                if replaced:
                    self.succeeded(r)
                else:
                    self.refused_exactly(r, "quorvel: 'r.sha.t' is not an earlier timing log of this "
                                            "tool; choose another name with -s")
                    self.unchanged()

    def test_a_replaced_report_keeps_its_owner_never_set_id_bits(self):
        if self.tool.is_windows or os.geteuid() != 0:
            self.skipTest("owners are given by root")
        for name, owner, mode, kept in [("a user's private report", (65534, 65534), 0o600, 0o600),
                                        ("every bit set", (65534, 65534), 0o6777, 0o666),
                                        ("sticky and executable", (0, 65534), 0o1751, 0o640),
                                        ("root's own", (0, 0), 0o644, 0o644)]:
            with self.subTest(name):
                self.write("r.sha", EARLIER_REPORT)
                os.chown(self.path("r.sha"), *owner)
                os.chmod(self.path("r.sha"), mode)
                self.succeeded(self.run_tool("-d", "t", "-s", "r.sha"))
                st = os.stat(self.path("r.sha"))
                self.assertEqual((owner, oct(kept)), ((st.st_uid, st.st_gid), oct(stat_mode(st))))
                self.assertTrue(self.read("r.sha").startswith(HEADER + b"SHA1 of folders: t\r\n"))

    def test_unprivileged_replacing_another_users_report_keeps_what_it_may(self):
        runner = self.unprivileged()
        # nobody replaces root's report in a folder it may write: it cannot give the file to
        # root, so the new one is its own, with the old permissions.
        self.write("r.sha", EARLIER_REPORT)
        os.chmod(self.path("r.sha"), 0o666)
        self.succeeded(self.run_tool("-d", "t", "-s", "r.sha", prefix=runner))
        st = os.stat(self.path("r.sha"))
        self.assertEqual((65534, 65534, "0o666"), (st.st_uid, st.st_gid, oct(stat_mode(st))))

    def test_left_over_new_files_are_named_for_what_they_are(self):
        self.make_report(name="whole.rep")
        runner = self.tool.unprivileged()
        cases = [
            ("cut short", lambda n: self.write(n, b"cut short"), None,
             "'r.sha.quorvel-new' was left by a run that did not finish; remove it"),
            ("whole, not put in place", lambda n: self.write(n, self.read("whole.rep")), None,
             "'r.sha.quorvel-new' is a whole report that an earlier run could not put in place; "
             "move it over 'r.sha' or remove it"),
            ("a folder", lambda n: os.mkdir(self.path(n)), None,
             "'r.sha.quorvel-new' is a folder, not a file a run left; remove it"),
        ]
        if not self.tool.is_windows:
            # (Wine shows a POSIX link as the file it leads to.)
            cases.append(("a planted link", lambda n: os.symlink("whole.rep", self.path(n)), None,
                          "'r.sha.quorvel-new' is a link, not a file a run left; remove it"))
        if runner:
            def root_only(n):
                self.write(n, b"root's")
                os.chmod(self.path(n), 0o600)
            cases.append(("another user's that cannot be opened", root_only, runner,
                          "'r.sha.quorvel-new' exists and cannot be opened to tell whether a run is "
                          "writing it (Permission denied); if none is, remove it"))
        for name, plant, prefix, message in cases:
            with self.subTest(name):
                if prefix:
                    os.chmod(self.dir, 0o777)
                plant("r.sha.quorvel-new")
                self.keep()
                self.refused_exactly(self.run_tool("-d", "t", "-s", "r.sha", prefix=prefix),
                                     "quorvel: cannot create the report 'r.sha': " + message)
                self.unchanged()
                p = self.path("r.sha.quorvel-new")
                shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)

    def test_names_that_cannot_be_renamed_into_place_are_refused_before_the_walk(self):
        if self.tool.is_windows or os.geteuid() != 0:
            self.skipTest("folder flags, owners and mounts are set up by root")
        cases = []
        runner = self.tool.unprivileged()
        if runner:
            def sticky():
                os.makedirs(self.path("out"))
                os.chmod(self.path("out"), 0o1777)
                self.write("out/r.sha", EARLIER_REPORT)
                os.chmod(self.path("out/r.sha"), 0o666)
                return lambda: None
            cases.append(("a sticky folder, another user's report", sticky, runner,
                          "its folder is sticky and the file belongs to another user"))

        def append_only():
            os.makedirs(self.path("out"))
            if subprocess.run(["chattr", "+a", self.path("out")], capture_output=True).returncode:
                return None
            return lambda: subprocess.run(["chattr", "-a", self.path("out")])
        cases.append(("an append-only folder", append_only, None,
                      "its folder is append-only: nothing in it can be renamed or removed"))

        def bind_mounted():
            os.makedirs(self.path("out"))
            self.write("out/r.sha", EARLIER_REPORT)
            self.write("elsewhere.sha", EARLIER_REPORT)
            if subprocess.run(["mount", "--bind", self.path("elsewhere.sha"), self.path("out/r.sha")],
                              capture_output=True).returncode:
                return None
            return lambda: subprocess.run(["umount", self.path("out/r.sha")])
        cases.append(("a bind-mounted name", bind_mounted, None, "it is a mount point"))
        for name, make, prefix, reason in cases:
            with self.subTest(name):
                undo = make()
                if undo is None:
                    shutil.rmtree(self.path("out"), True)
                    continue
                try:
                    self.keep()
                    self.refused_exactly(self.run_tool("-d", "t", "-s", "out/r.sha", prefix=prefix),
                                         "quorvel: cannot replace the report 'out/r.sha': " + reason +
                                         "; choose another name with -s")
                    self.unchanged()
                finally:
                    undo()
                    shutil.rmtree(self.path("out"), True)
                    if os.path.exists(self.path("elsewhere.sha")):
                        os.remove(self.path("elsewhere.sha"))

    def test_a_bad_temporary_folder_is_named_not_the_device(self):
        if self.tool.is_windows:
            self.skipTest("TMPDIR")
        self.refused_exactly(
            self.run_tool("-d", "t", "-s", "/dev/null", env={"TMPDIR": self.path("nowhere")}),
            "quorvel: cannot create the report '/dev/null': no scratch file to compose it in can be "
            "made in the temporary folder '%s' (TMPDIR): No such file or directory; set TMPDIR to "
            "a folder that can be written" % self.path("nowhere"))

    def test_the_runs_own_shortage_of_descriptors_ends_it(self):
        if self.tool.emulator:
            self.skipTest("native build only")
        with open(self.tool.binary, "rb") as f:
            image = f.read()
        if any(mark in image for mark in (b"__asan_init", b"__tsan_init")):
            self.skipTest("a sanitizer's runtime needs descriptors of its own")
        for k in range(10):
            self.write("t/d%d/f" % k, b"%d" % k)
        self.make_report(name="whole.sha")
        expected = stable(self.read("whole.sha"))
        seen = set()
        for threads in ("1", "4"):
            for limit in range(4, 12):
                with self.subTest(threads=threads, limit=limit):
                    self.write("r.sha", EARLIER_REPORT)
                    prefix = [sys.executable, "-c", "import os, resource, sys; resource.setrlimit("
                              "resource.RLIMIT_NOFILE, (%d, %d)); os.execvp(sys.argv[1], sys.argv[1:])"
                              % (limit, limit)]
                    r = self.run_tool("-d", "t", "-s", "r.sha", prefix=prefix,
                                      env={"QUORVEL_THREADS": threads})
                    if r.returncode == 0:
                        # Enough for the run: the report of the tree, no error line of its own.
                        self.assertEqual(expected, stable(self.read("r.sha")))
                        seen.add("whole")
                    else:
                        self.assertEqual(1, r.returncode, r.stderr)
                        lines = r.stderr.decode().splitlines()
                        # Fewer workers may be said first; the last line says why the run ended.
                        self.assertIn(lines[-1], [
                            "quorvel: too many open files",
                            "quorvel: cannot create the report 'r.sha': Too many open files"])
                        self.assertTrue(all(" worker threads asked for could be started" in line
                                            for line in lines[:-1]), lines)
                        self.assertEqual(EARLIER_REPORT, self.read("r.sha"))
                        seen.add("ended")
                    self.no_new_files()
        self.assertEqual({"whole", "ended"}, seen)


class OutputPlaces(ScratchCase):
    """Names and streams a report goes to, or is refused before anything is written."""

    def setUp(self):
        super().setUp()
        if self.tool.is_windows:
            self.skipTest("POSIX devices and streams")
        self.write_tree(SMALL_TREE)
        self.make_report(name="whole.sha")
        self.whole = stable(self.read("whole.sha"))

    def test_v_with_standard_output_closed_fails(self):
        for args in (["-d", "t", "-v"], ["-f", "t/a", "-v"], ["-d", "t", "-v", "-p", "-s", "r.sha"]):
            with self.subTest(args=args):
                self.keep()
                r = self.run_tool(*args, prefix=shell(">&-"))
                self.refused_exactly(r, "quorvel: standard output is closed, so -v has nowhere to "
                                        "show the report; open it or leave out -v")
                self.unchanged()

    def test_timing_log_beside_a_device_is_refused(self):
        for device in ("/dev/null", "/dev/tty", "/dev/stdout", "/dev/zero"):
            for extra in ([], ["-v"]):
                with self.subTest(device=device, extra=extra):
                    self.keep()
                    r = self.run_tool("-d", "t", "-s", device, "-p", *extra)
                    self.refused_exactly(r, "quorvel: '%s' is a device, so the timing log has no "
                                            "place beside it ('%s.t'); leave out -p or choose a "
                                            "report file with -s" % (device, device))
                    self.unchanged()
                    self.assertFalse(os.path.exists(device + ".t"))

    def test_standard_output_takes_the_report_into_a_pipe_or_a_file(self):
        # What the console shows comes first, the report (composed whole) after it.
        console = self.run_tool("-d", "t", "-s", "other.sha").stdout
        expected = stable(console + self.read("other.sha"))
        os.remove(self.path("other.sha"))
        for name in ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"):
            with self.subTest(name=name, into="pipe"):
                r = self.run_tool("-d", "t", "-s", name)
                self.succeeded(r)
                self.assertEqual(expected, stable(r.stdout))
            with self.subTest(name=name, into="file"):
                self.keep()
                r = self.run_tool("-d", "t", "-s", name, prefix=shell("> out.txt"))
                self.succeeded(r)
                self.assertEqual(expected, stable(self.read("out.txt")))
                self.unchanged(written=["out.txt"])
        self.no_new_files()
        # Another name of standard output's file is still no place for the report.
        r = self.run_tool("-d", "t", "-s", "out.txt", prefix=shell("> out.txt"))
        self.refused_exactly(r, "quorvel: 'out.txt' is where the console output goes, not a place "
                                "for the report; choose another name with -s")

    def test_report_names_up_to_the_longest_a_folder_holds(self):
        for length, extra in [(243, []), (244, []), (250, ["-p"]), (255, []), (255, ["-i"])]:
            name = ("r" * length)[:length - 4] + ".sha"
            with self.subTest(length=length, extra=extra):
                self.succeeded(self.run_tool("-d", "t", "-s", name, *extra))
                self.assertEqual(length, len(name))
                if not extra:
                    self.assertEqual(self.whole, stable(self.read(name)))
                # Again, now over the earlier report.
                self.succeeded(self.run_tool("-d", "t", "-s", name, *extra))
                self.no_new_files()
                os.remove(self.path(name))
                if "-p" in extra:
                    os.remove(self.path(name + ".t"))


def stat_mode(st):
    import stat as stat_module
    return stat_module.S_IMODE(st.st_mode)


class KillHarness(ScratchCase):
    """Runs ended by every signal that ends a run, at moments spread over the run, with 1, 2 and
    15 threads: the earlier report and timing log are either as they were or both the new run's
    whole outputs, and no new file is left but after SIGKILL."""

    def test_killed_anywhere_the_outputs_stay_whole(self):
        import random
        import signal
        if self.tool.is_windows:
            self.skipTest("POSIX signals")
        for k in range(30):
            for j in range(20):
                self.write("t/d%02d/f%02d" % (k, j), b"%d" % (k * j) * 500)
        self.succeeded(self.run_tool("-d", "t", "-s", "r.sha", "-p"))
        old = (self.read("r.sha"), self.read("r.sha.t"))
        rng = random.Random(29)
        sigs = [signal.SIGKILL, signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT,
                signal.SIGPIPE]
        for trial in range(36):
            sig = sigs[trial % len(sigs)]
            threads = (1, 2, 15)[trial % 3]
            with self.subTest(trial=trial, signal=sig.name, threads=threads):
                p = self.tool.popen(["-d", "t", "-s", "r.sha", "-p"], cwd=self.dir,
                                    env={"QUORVEL_THREADS": str(threads)},
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(rng.uniform(0, 0.05))
                p.send_signal(sig)
                p.wait(timeout=120)
                now = (self.read("r.sha"), self.read("r.sha.t"))
                if now != old:
                    # Replaced: both whole, and from the same run.
                    self.assertEqual(stable(old[0]), stable(now[0]))
                    self.assertEqual(timing_without_times(old[1]), timing_without_times(now[1]))
                    old = now
                for name in ("r.sha.quorvel-new", "r.sha.t.quorvel-new"):
                    if os.path.exists(self.path(name)):
                        self.assertEqual(signal.SIGKILL, sig, name)
                        os.remove(self.path(name))


class Widths(ScratchCase):
    def setUp(self):
        super().setUp()
        if self.tool.is_windows:
            self.skipTest("dates and sizes beyond what Windows file systems hold")

    def test_years_of_five_and_six_digits(self):
        root = self.tmpfs()
        os.makedirs(os.path.join(root, "t", "sub"))
        for name, year, data in [("t/y10000", 10000, b"ten"), ("t/y100000", 100000, b"hundred"),
                                 ("t/sub/in", 2024, b"i"), ("t/sub", 100000, None)]:
            p = os.path.join(root, name)
            if data is not None:
                with open(p, "wb") as f:
                    f.write(data)
            stamp = days_from_civil(year, 1, 1) * 86400 + 9 * 3600 + 8 * 60 + 7
            try:
                os.utime(p, (stamp, stamp))
            except (OSError, OverflowError) as e:
                self.skipTest("the file system refuses the date: %s" % e)
            if os.stat(p).st_mtime != stamp:
                self.skipTest("the file system does not keep the year %d" % year)
        self.keep(root)
        r = self.run_tool("-d", "t", cwd=root)
        self.succeeded(r)
        report = read_bytes(os.path.join(root, "folder.sha"))
        for name, year, data in [("y10000", 10000, b"ten"), ("y100000", 100000, b"hundred")]:
            line = (b"[        ]" + format_size(len(data)).encode() + b" 01.01.%d 09:08:07 " % year
                    + hashlib.sha1(data).hexdigest().encode() + b" " + name.encode() + b"\r\n")
            self.assertIn(b"\r\n" + line, report)
        # The folder's size, written back by position, lands in its size field, not in its date.
        self.assertIn(b"\r\n[  D     ]" + format_size(1).encode() + b" 01.01.100000 09:08:07 " + b"-" * 40 + b" sub\r\n",
                      report)
        self.assertEqual(0, errors(report))
        self.unchanged(root, written=["folder.sha"])

    def test_totals_beyond_63_bits(self):
        root = self.tmpfs()
        big = 2 ** 62
        for name in ("t/a/s1", "t/a/s2", "t/a/s3", "t/b/s4", "t/b/s5"):
            p = os.path.join(root, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                try:
                    f.truncate(big)
                except OSError as e:
                    self.skipTest("the file system refuses a file of 2^62 bytes: %s" % e)
        self.keep(root)
        r = self.run_tool("-d", "t", "-i", cwd=root)
        self.succeeded(r)
        report = read_bytes(os.path.join(root, "folder.sha"))
        nines = b"9" * 19
        # a: 3 * 2^62 is past 10^19; b: 2^63 exactly; t: 5 * 2^62 wraps a 64-bit sum to 2^62.
        self.assertRegex(report, rb">t\r\n\[  D     \]" + nines + rb" [0-9. :]{19} -{40} a\r\n"
                                 rb"\[  D     \]9223372036854775808 [0-9. :]{19} -{40} b\r\n")
        totals = re.findall(rb"TOTAL: {4}(.{19})  \r\n", report)
        self.assertEqual([nines, nines, b"9223372036854775808"], totals)  # t, t/a, t/b
        self.assertIn(b"Total size:    " + nines + b"\r\n", report)
        self.assertEqual(5, report.count(b"]4611686018427387904 "))
        self.unchanged(root, written=["folder.sha"])

if __name__ == "__main__":
    main()
