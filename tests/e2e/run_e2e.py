#!/usr/bin/env python3
"""End-to-end tests: run the built quorvel binary in scratch folders and compare the bytes of
its reports and console output.

    run_e2e.py --binary build/quorvel [--emulator wine] [-k pattern]...
"""
import hashlib
import os
import re
import shutil
import stat
import subprocess

from fixtures import (BLANK, HEADER, ScratchCase, build_tree, digest_vectors, errors, exchange_sort,
                      format_size, listing_model, main, report_until_volume, stable, strip_progress,
                      wine_dosdevice)


class SingleFile(ScratchCase):
    def test_report_of_one_file(self):
        data = bytes(range(256)) * 1000
        percent = "100% %s %d.txt"

        def sha1(content):
            return hashlib.sha1(content).hexdigest().encode()

        # name, the file named, its bytes (None: there is none), the command line, the report
        # after its header, and the console: less its progress lines where the run shows any.
        cases = [
            ("named alone", "a.bin", data, ["a.bin"], b"SHA1 of a.bin\r\n" + sha1(data), b""),
            ("empty", "empty", b"", ["empty"], b"SHA1 of empty\r\n" + sha1(b""), b""),
            ("percent signs in the name are kept", percent, b"pct", ["-f", percent],
             b"SHA1 of " + percent.encode() + b"\r\n" + sha1(b"pct"), b""),
            ("without digests, forty dashes", "a", b"data", ["-f", "a", "-i"],
             b"SHA1 of a\r\n" + b"-" * 40, b""),
            ("missing, forty f and no progress line", "nothere.bin", None, ["-f", "nothere.bin"],
             b"Error opening file nothere.bin\r\nSHA1 of nothere.bin\r\n" + b"f" * 40,
             self.tool.eol(b"Error opening file nothere.bin\n")),
            ("list mode is unsupported", "list.txt", b"a\n", ["-l", "list.txt"],
             b"Sorry this mode currenty unsupported", b""),
        ]
        for label, name, content, args, report, console in cases:
            with self.subTest(label):
                if content is not None:
                    self.write(name, content)
                r = self.run_tool(*args)
                self.assertEqual(0, r.returncode, r.stderr)
                self.assertEqual(HEADER + report, self.read(name + ".sha"))
                reads = content is not None and "-l" not in args
                self.assertEqual(console, strip_progress(r.stdout) if reads else r.stdout)

    def test_console_only_with_v(self):
        self.write("c.txt", b"abc")
        r = self.run_tool("-f", "c.txt", "-v")
        self.assertFalse(os.path.exists(self.path("c.txt.sha")))
        expected = self.tool.eol(HEADER.replace(b"\r\n", b"\n")) + BLANK + b"T:    0Mb F:  0.0%  c.txt\r"
        expected += self.tool.eol(b"\nSHA1 of c.txt\n") + b"a9993e364706816aba3e25717850c26c9cd0d89d"
        self.assertEqual(expected, r.stdout)

    def test_timing_log_without_report(self):
        self.write("a", b"x" * 1000)
        r = self.run_tool("-f", "a", "-p", "-v")
        self.assertEqual(0, r.returncode)
        self.assertFalse(os.path.exists(self.path("a.sha")))
        self.assertRegex(self.read("a.sha.t").decode(), r"\A {0,4}\d+       1000 a\r\n\Z")

    def test_report_name_and_later_s_wins(self):
        self.write("a", b"data")
        self.run_tool("-s", "out", "-s", "rep", "-f", "a")
        self.assertFalse(os.path.exists(self.path("out")))
        self.assertTrue(self.read("rep").endswith(hashlib.sha1(b"data").hexdigest().encode()))

    def test_usage_text(self):
        for args in [[], ["a.bin", "-v"], ["-v", "-p"], ["-f", "a", "-s"], [""], ["-f", "a", "-q"]]:
            r = self.run_tool(*args)
            self.assertEqual(2, r.returncode, args)
            self.assertTrue(r.stdout.startswith(self.tool.eol(b"Quorvel. Tool for calculting hash (SHA-1) of files.\n"
                                                              b"v0.96, 03.07.2005\n\n")), args)
            self.assertTrue(r.stdout.endswith(self.tool.eol(b"into <list-filename.sha>\n")), args)
            self.assertEqual(18, r.stdout.count(b"\n"))
            self.assertEqual([], os.listdir(self.dir), args)

    def test_runs_refused_before_they_begin(self):
        # Nothing written or replaced, nothing on the console, one line on standard error.
        self.write("a", b"data")
        self.write("keep.txt", b"keep")
        self.write("list.t", b"list")
        cases = [
            ("report in a folder that does not exist",
             ["-f", "a", "-s", os.path.join("no", "such", "dir", "r.sha")], "r.sha"),
            ("timing log in a folder that does not exist",
             ["-f", "a", "-p", "-s", os.path.join("no", "r.sha")], "r.sha"),
            ("report named after the file read", ["-f", "keep.txt", "-s", "./keep.txt"], "keep.txt"),
            ("timing log named after the list read", ["-l", "list.t", "-s", "list", "-p"], "list.t"),
        ]
        for label, args, named in cases:
            with self.subTest(label):
                self.keep()
                self.refused(self.run_tool(*args), named)
                self.unchanged()

    def test_legacy_values(self):
        vectors = digest_vectors()
        for v in vectors:
            self.write("v", v.message)
            self.run_tool("-f", "v", "-o")
            self.assertEqual(v.legacy.encode(), self.read("v.sha")[-40:], v.name)
        # Without -o the 55-byte message gets plain SHA-1.
        a55 = next(v for v in vectors if v.message == b"a" * 55)
        self.assertNotEqual(a55.sha1, a55.legacy)
        self.assertEqual(hashlib.sha1(a55.message).hexdigest(), a55.sha1)
        self.write("v", a55.message)
        self.run_tool("-f", "v")
        self.assertEqual(a55.sha1.encode(), self.read("v.sha")[-40:])

    def test_write_failure_is_reported(self):
        if not os.path.exists("/dev/full") or self.tool.is_windows:
            self.skipTest("needs /dev/full")
        self.write("a", b"data")
        for args in (["-f", "a"], ["-d", "."]):
            self.failed_with_one_line(self.run_tool(*args, "-s", "/dev/full"), "'/dev/full'")


class HugeFile(ScratchCase):
    def test_sparse_file_over_4_gib(self):
        """64-bit sizes and bit counts: a sparse file just over 4 GiB against sha1sum."""
        size = 4 * 1024 ** 3 + 100
        p = self.path("sparse.bin")
        with open(p, "wb") as f:
            f.truncate(size - 3)
            f.write(b"end")
        if shutil.which("sha1sum"):
            expected = subprocess.run(["sha1sum", p], capture_output=True, check=True).stdout.split()[0]
        else:
            h = hashlib.sha1()
            with open(p, "rb") as f:
                for block in iter(lambda: f.read(1 << 22), b""):
                    h.update(block)
            expected = h.hexdigest().encode()
        # 100 mod 64 = 36: the legacy digest equals SHA-1 here. Under an emulator one run is
        # enough to show the sizes are 64-bit.
        for extra in ([], ["-o"])[:1 if self.tool.emulator else 2]:
            r = self.run_tool("-f", "sparse.bin", "-s", "out.sha", *extra)
            self.assertEqual(0, r.returncode)
            self.assertEqual(expected, self.read("out.sha")[-40:], extra)


class FolderListing(ScratchCase):
    def setUp(self):
        super().setUp()
        self.tree = build_tree(self.path("tree"), posix_names=not self.tool.is_windows)

    def check(self, opts, args):
        if os.path.exists(self.path("folder.sha")):
            os.remove(self.path("folder.sha"))
        r = self.run_tool("-d", "tree", *args)
        self.assertEqual(0, r.returncode)
        model = listing_model(self.tool, b"tree", self.path("tree"), opts, self.tool.sep)
        if "v" in opts:
            self.assertFalse(os.path.exists(self.path("folder.sha")))
            console = strip_progress(r.stdout)
            self.assertEqual(self.tool.eol(model), report_until_volume(console), opts)
        else:
            report = self.read("folder.sha")
            self.assertEqual(model.replace(b"\n", b"\r\n"), report_until_volume(report), opts)
            self.assertTrue(report.endswith(b"TOTAL ERRORS: %d\r\n" % self.tool.volume_errors()), report[-200:])
            # With the report saved the console shows progress lines and nothing else.
            self.assertEqual(b"", strip_progress(r.stdout))

    def test_option_combinations(self):
        for opts in ["", "b", "t", "i", "o", "it", "bt", "bi", "bti", "to", "v", "vt", "vi", "vb", "vti"]:
            with self.subTest(opts=opts):
                self.check(opts, ["-" + c for c in opts])

    def test_literal_report(self):
        """One report written out in full, to anchor the model."""
        os.makedirs(self.path("small", "Sub"))
        self.write("small/Sub/x", b"x")
        self.write("small/a.txt", b"hello")
        for p, t in [("small/Sub/x", 0), ("small/a.txt", 86399), ("small/Sub", 951782400)]:
            os.utime(self.path(p), (t, t))
        os.chmod(self.path("small/a.txt"), 0o444)
        self.run_tool("-d", "small", "-s", "r.sha")
        report = self.read("r.sha")
        # The platforms differ in the separator and in the archive bit Windows sets on files.
        a = b"A" if self.tool.is_windows else b" "
        expected = (
            b"Generated by Quorvel v0.96.\r\n"
            b"SHA1 of folders: small\r\n"
            b">small\r\n"
            b"[  D     ]                  1 29.02.2000 00:00:00 ---------------------------------------- Sub\r\n"
            b"[" + a + b"    R  ]                  5 01.01.1970 23:59:59 aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d a.txt\r\n"
            b"TOTAL:                      6  \r\n"
            b"\r\n"
            b">small" + self.tool.sep + b"Sub\r\n"
            b"[" + a + b"       ]                  1 01.01.1970 00:00:00 11f6ad8ec52a2984abaafd7c3b516503785c2072 x\r\n"
            b"TOTAL:                      1  \r\n"
            b"\r\n"
            b"Total size:                      6\r\n"
            b"Files            :               2\r\n"
            b"Folders          :               1\r\n"
            b"\r\n")
        self.assertEqual(expected, report_until_volume(report))
        # -b: the sub-folder's line shows the folder entry's own size.
        dir_size = self.tool.folder_entry_size(os.stat(self.path("small/Sub")))
        self.run_tool("-d", "small", "-s", "r.sha", "-b")
        self.assertIn(b"[  D     ]" + format_size(dir_size).encode() + b" 29.02.2000", self.read("r.sha"))

    def test_summary_and_volume_lines(self):
        self.run_tool("-d", "tree")
        report = self.read("folder.sha").decode("latin-1")
        # Every value from Total size to System ends in column 34.
        for line in report.split("\r\n"):
            if re.match(r"^(Total size|Files |Folders |Label |Number |ComponLen |SysFlag |System )", line):
                self.assertEqual(34, len(line), line)
        lines = report[report.index("Total size:"):].split("\r\n")
        files = sum(len(f) for _, _, f in os.walk(self.path("tree")))
        self.assertEqual("Files            :% 16d" % files, lines[1])
        self.assertEqual("Folders          :               4", lines[2])
        self.assertEqual("", lines[3])
        if self.tool.is_windows:
            # The volume of the folder's full path: the lines of a run over the root of its drive
            # (Z:, which Wine maps to "/"), but for the free space, which moves meanwhile.
            self.require_drive_z()
            self.run_tool("-d", "Z:\\", "-b", "-i", "-s", "root.sha")
            root = self.read("root.sha").decode("latin-1")
            root_lines = root[root.index("\r\nLabel ") + 2:].split("\r\n")
            self.assertNotEqual("Number           :       0000:0000", lines[5])
            self.assertEqual(root_lines[:7], lines[4:11])
        else:
            self.check_posix_volume(lines)
        self.assertEqual("", lines[13])
        self.assertRegex(lines[14], r"^Worked in \d+\.\d sec\.$")
        self.assertEqual("TOTAL ERRORS: 0", lines[15])

    def check_posix_volume(self, lines):
        vfs = os.statvfs(self.path("tree"))
        self.assertRegex(lines[4], r"^Label            :.{16}$")
        self.assertEqual("Number           :       %04X:%04X" % ((vfs.f_fsid >> 16) & 0xFFFF, vfs.f_fsid & 0xFFFF),
                         lines[5])
        self.assertEqual("ComponLen        :% 16u" % vfs.f_namemax, lines[6])
        self.assertEqual("SysFlag          :        %08X" % vfs.f_flag, lines[7])
        self.assertRegex(lines[8], r"^System           :.{16}$")
        if shutil.which("findmnt"):
            found = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", self.path("tree")],
                                   capture_output=True, text=True).stdout.split()
            if found:
                self.assertEqual("System           :%16s" % found[-1], lines[8])
        self.assertEqual("", lines[9])
        self.assertEqual("Total space      :%s bytes" % format_size(vfs.f_blocks * vfs.f_frsize), lines[10])
        for line, value in ((lines[11], vfs.f_bfree), (lines[12], vfs.f_bavail)):
            shown = int(line[18:37].replace(" ", ""))
            self.assertLess(abs(shown - value * vfs.f_frsize), 256 << 20, line)
            self.assertTrue(line.endswith(" bytes"))

    def test_report_inside_the_walked_tree(self):
        # The walk never lists the run's own unfinished file: a report inside the tree is listed
        # as it stood before the run (absent the first time, the earlier report after that),
        # and so the same whatever the threads.
        inside = os.path.join("tree", "inside.sha")
        r = self.run_tool("-d", "tree", "-s", inside)
        self.assertEqual(0, r.returncode, r.stderr)
        first = self.read(inside)
        self.assertNotIn(b"inside.sha", first)
        self.assertNotIn(b"quorvel-new", first)
        self.assertTrue(first.endswith(b"TOTAL ERRORS: %d\r\n" % self.tool.volume_errors()))
        digest = hashlib.sha1(first).hexdigest().encode()
        reports = {}
        for threads in ("1", "2", "8", None):
            with self.subTest(threads=threads):
                self.write(inside, first, stamp=1234567890)
                r = self.run_tool("-d", "tree", "-s", inside, env={"QUORVEL_THREADS": threads})
                self.assertEqual(0, r.returncode, r.stderr)
                report = self.read(inside)
                self.assertIn(b" " + digest + b" inside.sha\r\n", report)
                self.assertNotIn(b"quorvel-new", report)
                reports[threads] = report_until_volume(report)
        for threads in ("2", "8", None):
            self.assertEqual(reports["1"], reports[threads])

    def test_write_backs_keep_the_file_length(self):
        # Sizes written back are fixed-width: the report's length is the sum of its lines.
        self.run_tool("-d", "tree")
        report = self.read("folder.sha")
        for line in report.split(b"\r\n"):
            if line.startswith(b"[") and line[3:4] == b"D":
                self.assertEqual(b" ", line[29:30])
                self.assertRegex(line[10:29], rb"^[ 0-9]{19}$")


class FolderErrors(ScratchCase):

    def test_missing_start_folder(self):
        r = self.run_tool("-d", "absent")
        report = self.read("folder.sha")
        self.assertIn(b">absent\r\nError listing dir:'absent'\r\nTOTAL:                      0  \r\n\r\nTotal size:", report)
        self.assertRegex(report, rb"\r\n\r\nError \d+ in get volume info\.\r\nLabel            :                \r\n"
                                 rb"Number           :       0000:0000\r\n")
        self.assertEqual(2, errors(report))
        self.assertEqual(self.tool.eol(b"Error listing dir:'absent'\n"), strip_progress(r.stdout))

    def test_change_dir_failure_then_listing_failure(self):
        for extra, after in [([], b"TOTAL:                      0  \r\n\r\nTotal size:"),
                             (["-t"], b" " * 31 + b"\r\n\r\nTotal size:")]:
            self.run_tool("-d", "absent", "-y", *extra)
            report = self.read("folder.sha")
            self.assertIn(b">absent\r\nError go to dir:'absent'\r\nError listing dir:'absent'\r\n" + after, report)
            self.assertEqual(3, errors(report))

    def test_change_dir_with_relative_start_paths(self):
        # -y follows the walk with the current directory; every folder is still found, so the
        # report is the one the run without -y writes, for "t", "." and "..".
        os.makedirs(self.path("w", "t", "sub", "deeper"))
        self.write("w/t/f", b"f")
        self.write("w/t/sub/g", b"gg")
        self.write("w/t/sub/deeper/h", b"hhh")
        for start, cwd in [("t", "w"), (".", "w/t"), ("..", "w/t/sub")]:
            reports = []
            for extra in ([], ["-y"]):
                r = self.run_tool("-d", start, "-s", self.path("r.sha"), *extra, cwd=self.path(cwd))
                self.assertEqual(0, r.returncode, start)
                # Free space moves with whatever else writes to the disk meanwhile.
                reports.append(stable(self.read("r.sha")))
            self.assertEqual(reports[0], reports[1], start)
            self.assertIn(b"TOTAL ERRORS: 0\r\n", reports[1], start)
            self.assertIn(b"Files            :               3\r\n", reports[1], start)

    def test_link_loop_ends(self):
        # Each folder is walked once, whatever leads to it: "linked" (first in order) is walked,
        # "real" is the same folder and is not walked again, nor is a link back up the walk.
        os.makedirs(self.path("t", "real"))
        self.write("t/real/r", b"r")
        os.symlink("real", self.path("t", "linked"))
        os.symlink("..", self.path("t", "real", "up"))
        r = self.run_tool("-d", "t", timeout=120)
        self.assertEqual(0, r.returncode)
        report = self.read("folder.sha")
        sep = self.tool.sep
        for path in (b"t" + sep + b"real", b"t" + sep + b"linked" + sep + b"up"):
            self.assertIn(b">" + path + b"\r\nError listing dir:'" + path + b"'\r\n", report)
        self.assertIn(b">t" + sep + b"linked\r\n[  D     ]", report)
        self.assertIn(b"Total size:                      1\r\n", report)
        self.assertEqual(2 + self.tool.volume_errors(), errors(report))

    def test_entries_that_are_no_files_are_never_read(self):
        # A dangling link, a FIFO (whose open would wait for a writer), a socket and, where this
        # session may make one, a device: each an error line in the order the folder lists it,
        # then a line with S and forty f among the sorted lines.
        if self.tool.is_windows:
            self.skipTest("POSIX file types")
        import socket
        os.makedirs(self.path("t"))
        os.symlink("nowhere", self.path("t", "dangling"))
        os.mkfifo(self.path("t", "fifo"))
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(self.path("t", "sock"))
        self.addCleanup(sock.close)
        special = {b"dangling": 7, b"fifo": 0, b"sock": 0}  # a link shows its own size
        try:
            os.mknod(self.path("t", "dev"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            special[b"dev"] = 0
        except (PermissionError, OSError):
            pass
        self.write("t/plain", b"p")
        listed = [os.fsencode(n) for n in os.listdir(self.path("t"))]  # as the walk meets them
        for name in listed:
            os.utime(os.path.join(os.fsencode(self.path("t")), name), (1234567890, 1234567890),
                     follow_symlinks=False)
        r = self.run_tool("-d", "t", timeout=60)
        self.assertEqual(0, r.returncode)

        def line(attributes, size, digest, name):
            return (b"[" + attributes + b"]" + format_size(size).encode() + b" 13.02.2009 23:31:30 "
                    + digest + b" " + name + b"\r\n")

        entries = [line(b"      S ", special[n], b"f" * 40, n) if n in special
                   else line(b"        ", 1, hashlib.sha1(b"p").hexdigest().encode(), n)
                   for n in exchange_sort(listed, key=lambda n: n)]
        expected = (HEADER + b"SHA1 of folders: t\r\n>t\r\n"
                    + b"".join(b"Error opening file t/" + n + b"\r\n" for n in listed if n in special)
                    + b"".join(entries) + b"TOTAL:                      8  \r\n\r\n"
                    + b"Total size:                      8\r\n"
                    + b"Files            :% 16d\r\n" % len(listed)
                    + b"Folders          :               0\r\n\r\n")
        report = self.read("folder.sha")
        self.assertEqual(expected, report_until_volume(report))
        self.assertEqual(len(special), errors(report))

    def test_unreadable_file_and_folders(self):
        runner = self.unprivileged()
        os.makedirs(self.path("t", "closed"))
        os.makedirs(self.path("t", "noexec"))
        self.write("t/closed/inner", b"i")
        self.write("t/noexec/n", b"n")
        self.write("t/secret", b"s" * 10)
        self.write("t/open", b"o")
        os.chmod(self.path("t", "secret"), 0o000)
        os.chmod(self.path("t", "closed"), 0o000)
        os.chmod(self.path("t", "noexec"), 0o644)  # names can be read, nothing inside reached
        self.addCleanup(os.chmod, self.path("t", "closed"), 0o755)
        self.addCleanup(os.chmod, self.path("t", "noexec"), 0o755)
        top = self.path("t")

        r = self.run_tool("-d", top, prefix=runner)
        self.assertEqual(0, r.returncode, r.stderr)
        report = self.read("folder.sha")
        self.assertIn(b"Error opening file " + top.encode() + b"/secret\r\n", report)
        self.assertRegex(report, rb"                 10 [0-9. :]{19} f{40} secret\r\n")
        self.assertIn(b"closed\r\nError listing dir:'" + top.encode() + b"/closed'\r\nTOTAL:                      0  \r\n",
                      report)
        self.assertIn(b"Total size:                     11\r\n", report)
        self.assertEqual(3, errors(report))

        # With -y: a folder that cannot be entered but can be listed keeps its listing, with the
        # error line after its folder line and no trace of the placeholder laid for it. Its file
        # cannot be looked at, and is listed as the regular file the listing says it is, one
        # that could not be opened.
        r = self.run_tool("-d", top, "-y", prefix=runner)
        report = self.read("folder.sha")
        noexec = top.encode() + b"/noexec"
        self.assertIn(b">" + noexec + b"\r\nError go to dir:'" + noexec + b"'\r\nError opening file " + noexec
                      + b"/n\r\n[        ]                  0 01.01.1970 00:00:00 " + b"f" * 40 + b" n\r\n"
                      + b"TOTAL:                      0  \r\n\r\n", report)
        self.assertEqual(5, errors(report))


class HostileInputs(ScratchCase):
    """Huge and hostile trees; native build only (they would take minutes under an emulator)."""

    def setUp(self):
        super().setUp()
        if self.tool.emulator:
            self.skipTest("native build only")


    def test_200000_files_in_one_folder(self):
        folder = self.path("many")
        os.makedirs(folder)
        for k in range(200000):
            with open(os.path.join(folder, "f%06d" % k), "wb") as f:
                f.write(b"%d" % k)
        r = self.run_tool("-d", "many", timeout=600)
        self.assertEqual(0, r.returncode)
        report = self.read("folder.sha")
        lines = report.split(b"\r\n")
        entries = [l for l in lines if l.startswith(b"[")]
        self.assertEqual(200000, len(entries))
        self.assertEqual([b"f%06d" % k for k in range(200000)], [l[91:] for l in entries])
        self.assertEqual(hashlib.sha1(b"199999").hexdigest().encode(), entries[-1][50:90])
        self.assertIn(b"Files            :          200000\r\n", report)
        self.assertEqual(0, errors(report))

    def test_deep_and_long_paths(self):
        # 300 folders deep, then names of 150 bytes until the path passes 3,000 bytes, then on
        # until the system refuses the path: everything within the limit lists, the rest fails
        # with its whole path in the error line.
        fd = os.open(self.dir, os.O_RDONLY)
        path = "deep"
        os.mkdir("deep", dir_fd=fd)
        fd2 = os.open("deep", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = fd2
        names = ["d"] * 300 + ["n" * 150] * 30
        for name in names:
            os.mkdir(name, dir_fd=fd)
            with open(os.open("f", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "wb") as f:
                f.write(b"x")
            fd2 = os.open(name, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = fd2
            path += "/" + name
        os.close(fd)
        r = self.run_tool("-d", "deep", timeout=600)
        self.assertEqual(0, r.returncode)
        report = self.read("folder.sha")
        shown = b"deep"
        listed = 0
        for name in names:
            shown += b"/" + name.encode()
            if len(shown) + 2 < 4096:  # the folder and its file "f" both within PATH_MAX
                self.assertIn(b"\r\n>" + shown + b"\r\n", report)
                listed += 1
        self.assertGreater(listed, 300 + 18)  # past 3,000 bytes
        self.assertRegex(report, rb"\r\n>deep(/d){300}(/n{150}){18}\r\n")
        failures = re.findall(rb"Error listing dir:'(deep[^']*)'\r\n", report)
        self.assertGreater(len(failures), 0)
        self.assertTrue(all(len(f) >= 4096 for f in failures))
        self.assertEqual(len(failures) + len(re.findall(rb"Error opening file", report)), errors(report))

    def test_sparse_5_gib_file_in_a_tree(self):
        os.makedirs(self.path("t", "a"))
        os.makedirs(self.path("t", "b"))
        size = 5 * 1024 ** 3
        with open(self.path("t", "a", "sparse"), "wb") as f:
            f.truncate(size)
        self.write("t/b/small", b"s" * 1000)
        r = self.run_tool("-d", "t", "-i")
        report = self.read("folder.sha")
        self.assertIn(b"]      5 368 709 120 ", report)  # the file's line and a's write-back
        self.assertIn(b"TOTAL:          5 368 710 120  \r\n", report)
        self.assertIn(b"Total size:          5 368 710 120\r\n", report)
        # Without digests the console shows the megabytes listed after each sub-folder.
        self.assertIn(b"T: 5120Mb\r", r.stdout)

    def test_names_with_every_byte(self):
        os.makedirs(self.path("t"))
        for b in range(1, 256):
            if b in (0x2E, 0x2F):
                continue
            for name in (bytes([b]), b"a" + bytes([b]) + b"z"):
                with open(os.path.join(os.fsencode(self.path("t")), name), "wb") as f:
                    f.write(name)
        self.run_tool("-d", "t")
        report = self.read("folder.sha")
        model = listing_model(self.tool, b"t", self.path("t"), "", b"/")
        self.assertEqual(model.replace(b"\n", b"\r\n"), report_until_volume(report))
        # The four names with a line break: each listed with '?', each an error.
        self.assertEqual(4, errors(report))


class WindowsNames(ScratchCase):
    """What only the Windows build shows: drive letters and the ANSI code page."""

    def setUp(self):
        super().setUp()
        if not self.tool.is_windows or not self.tool.emulator:
            self.skipTest("Windows build under Wine")


    def link_drive_q(self, target):
        # Under Wine a drive letter is a link in the prefix's dosdevices folder.
        link = wine_dosdevice("q:")
        if os.path.lexists(link):
            self.skipTest("drive Q: is taken in this prefix")
        os.symlink(target, link)
        self.addCleanup(os.remove, link)

    def entry_line(self, name, data):
        """The pattern of a file's entry line, with its size and digest."""
        return (rb"\r\n\[A       \] +%d [0-9. :]{19} " % len(data) + hashlib.sha1(data).hexdigest().encode()
                + b" " + re.escape(name) + rb"\r\n")

    def test_drive_root(self):
        os.makedirs(self.path("root", "sub"))
        self.write("root/sub/f", b"f")
        self.write("root/g", b"gg")
        self.link_drive_q(self.path("root"))
        for extra in ([], ["-y"]):
            self.run_tool("-d", "Q:\\", "-s", "out.sha", *extra)
            report = self.read("out.sha")
            # The three-character start path shows as Q: and its children carry one backslash.
            self.assertIn(b"SHA1 of folders: Q:\\\r\n>Q:\r\n[  D     ]", report)
            self.assertIn(b"\r\n>Q:\\sub\r\n[A       ]", report)
            self.assertIn(b"TOTAL:                      3  \r\n", report)
            # With -y the change to Q:\\. before the walk lets each change that follows work.
            self.assertNotIn(b"Error go to dir", report)

    def test_names_outside_the_code_page(self):
        os.makedirs(self.path("t"))
        self.write("t/\u65e5\u672c.txt", b"j")  # no place in the ANSI code page
        self.write("t/caf\u00e9.txt", b"c")      # in it, as the byte 0xE9
        r = self.run_tool("-d", "t")
        report = self.read("folder.sha")
        # The name is shown with "?" for what the code page lacks, said to be so and counted, and
        # the file is still read through its wide name.
        self.assertIn(b">t\r\nError name not in code page:'t\\??.txt'\r\n", report)
        self.assertRegex(report, rb"\r\n\[A       \]                  1 [0-9. :]{19} "
                                 + hashlib.sha1(b"j").hexdigest().encode() + rb" \?\?\.txt\r\n")
        self.assertIn(b" " + hashlib.sha1(b"c").hexdigest().encode() + b" caf\xe9.txt\r\n", report)
        self.assertTrue(report.endswith(b"TOTAL ERRORS: 1\r\n"))
        # The progress line shows the name in the console's code page: 0xE9 as 0xA9.
        self.assertIn(b"T:    0Mb F:  0.0%  t\\caf\xa9.txt\r", r.stdout)

    def test_drive_root_started_below_it(self):
        # Started in Q:\work, the root is listed as itself, identity and all, so Q:\work is
        # walked as the sub-folder it is and not taken for a folder already listed. Every way
        # of writing the root gives one report.
        os.makedirs(self.path("root", "work", "inner"))
        self.write("root/work/w.txt", b"w")
        self.write("root/work/inner/i", b"ii")
        self.write("root/top", b"ttt")
        self.link_drive_q(self.path("root"))
        out = self.windows_path("out.sha")
        reports = []
        for start in ("Q:\\", "Q:/", "Q:"):
            for extra in ([], ["-y"]):
                r = self.run_tool("-d", start, "-s", out, *extra, cwd=self.path("root", "work"))
                self.assertEqual(0, r.returncode, (start, extra))
                report = self.read("out.sha")
                self.assertIn(b"\r\n>Q:\\work\r\n[  D     ]                  2 ", report, (start, extra))
                self.assertRegex(report, self.entry_line(b"w.txt", b"w"))
                self.assertRegex(report, b"\r\n>Q:\\\\work\\\\inner" + self.entry_line(b"i", b"ii"))
                self.assertIn(b"Total size:                      6\r\n", report)
                # (Wine may have no volume information for a linked drive: only the walk counts.)
                self.assertNotIn(b"Error", report_until_volume(report), (start, extra))
                reports.append(re.sub(rb"SHA1 of folders: [^\r]*", b"", report_until_volume(report)))
        self.assertEqual([reports[0]] * len(reports), reports)

    def test_short_start_paths_are_not_drive_roots(self):
        # Only "X:\" and "X:/" lose their separator: "src", "." and ".\b" show and list as
        # given, and -y (which changes directory before the walk of a drive root only) lists the
        # same folders. The file beside "src" is never listed.
        os.makedirs(self.path("src", "b"))
        self.write("src/b/x", b"x")
        self.write("src/y", b"yy")
        self.write("beside", b"beside")
        out = self.windows_path("r.sha")
        for start, cwd, folder in [("src", "", "src"), (".", "src", "src"), (".\\b", "src", "src/b"),
                                   ("b", "src", "src/b")]:
            model = listing_model(self.tool, start.encode(), self.path(folder), "", self.tool.sep).replace(b"\n", b"\r\n")
            for extra in ([], ["-y"]):
                r = self.run_tool("-d", start, "-s", out, *extra, cwd=self.path(cwd))
                self.assertEqual(0, r.returncode, (start, extra))
                report = self.read("r.sha")
                self.assertEqual(model, report_until_volume(report), (start, extra))
                self.assertEqual(0, errors(report), (start, extra))

    def test_files_whose_names_the_ansi_calls_would_merge(self):
        # "ａ" (fullwidth) would come back as "a" by best fit, "k." would open "k": each line
        # carries the digest of its own file.
        files = [("a.txt", b"a.txt", b"plain"), ("\uff41.txt", b"?.txt", b"fullwidth"),
                 ("k", b"k", b"no dot"), ("k.", b"k.", b"dot")]
        os.makedirs(self.path("t"))
        for name, _, data in files:
            self.write(os.path.join("t", name), data)
        self.run_tool("-d", "t")
        report = self.read("folder.sha")
        for _, shown, data in files:
            self.assertRegex(report, self.entry_line(shown, data))
        self.assertIn(b"\r\nError name not in code page:'t\\?.txt'\r\n", report)
        self.assertIn(b"Files            :               4\r\n", report)
        self.assertEqual(1, errors(report))

    def test_folders_whose_names_the_ansi_calls_would_rewrite(self):
        # "．．" and "．．＼outside" would come back as ".." and "..\outside" by best fit, and
        # "dir." would be taken for "dir": each is walked as itself, and nothing outside the tree
        # is listed.
        folders = [("\uff0e\uff0e", b"??", b"deep"), ("\uff0e\uff0e\uff3coutside", b"???outside", b"in"),
                   ("dir.", b"dir.", b"d")]
        for name, _, data in folders:
            self.write(os.path.join("t", name, "f.txt"), data)
        self.write("outside/secret.txt", b"secret")
        self.write("t/top.txt", b"top")
        self.run_tool("-d", "t")
        report = self.read("folder.sha")
        for _, shown, data in folders:
            self.assertRegex(report, rb"\r\n>t\\" + re.escape(shown) + self.entry_line(b"f.txt", data))
        for shown in (b"??", b"???outside"):
            self.assertIn(b"\r\nError name not in code page:'t\\" + shown + b"'\r\n", report)
        self.assertNotIn(b"secret", report)
        self.assertIn(b"Files            :               4\r\n", report)
        self.assertIn(b"Folders          :               3\r\n", report)
        self.assertEqual(2, errors(report))

    def test_paths_longer_than_max_path(self):
        names = ["a" * 100, "b" * 100, "c" * 100]
        self.write(os.path.join("t", *names, "f.txt"), b"long")
        self.assertGreater(len(self.windows_path("t", *names, "f.txt")), 300)
        self.run_tool("-d", "t")
        report = self.read("folder.sha")
        folder = b"\\".join([b"t"] + [n.encode() for n in names])
        self.assertRegex(report, rb"\r\n>" + re.escape(folder) + self.entry_line(b"f.txt", b"long"))
        self.assertEqual(0, errors(report))

    def test_lone_separator_names_no_folder(self):
        # "\" was always joined into "\\", a UNC path without a server: it lists nothing, and
        # says so.
        for start in ("\\", "/"):
            r = self.run_tool("-d", start)
            self.assertEqual(0, r.returncode, start)
            report = self.read("folder.sha")
            self.assertIn(b"\r\n>" + start.encode() + b"\r\nError listing dir:'" + start.encode()
                          + b"'\r\nTOTAL:                      0  \r\n", report)
            self.assertEqual(1, errors(report), start)

    def test_command_line_names_reach_the_exact_file_in_every_code_page(self):
        # Under 1251 "é" has no place, under 1252 Cyrillic has none: the report shows '?' and
        # says so, the exact folder is read, the exact report name written, and no look-alike
        # ("cafe", "resume.sha") is touched.
        available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
        locales = [l for l in ("ru_RU.UTF-8", "en_US.UTF-8") if l.lower().replace("-", "") in
                   available.replace("-", "")]
        if not locales:
            self.skipTest("needs the ru_RU or en_US locale for Wine's code pages")
        self.write("caf\u00e9/x", b"accent")
        self.write("cafe/x", b"plain")
        self.write("\u0444\u043e\u0442\u043e/x", b"cyrillic")
        self.write("resume.sha", b"")
        digest = {k: hashlib.sha1(v).hexdigest().encode() for k, v in
                  [("accent", b"accent"), ("cyrillic", b"cyrillic")]}
        for locale in locales:
            cyrillic_shown = "\u0444\u043e\u0442\u043e".encode("cp1251") if locale.startswith("ru") else b"????"
            accent_shown = b"caf?" if locale.startswith("ru") else "caf\u00e9".encode("cp1252")
            for folder, shown, key in [("caf\u00e9", accent_shown, "accent"),
                                       ("\u0444\u043e\u0442\u043e", cyrillic_shown, "cyrillic")]:
                with self.subTest(locale=locale, folder=folder):
                    r = self.run_tool("-d", folder, "-s", "r\u00e9sum\u00e9.sha", env={"LC_ALL": locale})
                    self.assertEqual(0, r.returncode, r.stderr)
                    report = self.read("r\u00e9sum\u00e9.sha")
                    notice = b"Error name not in code page:'" + shown + b"'\r\n" if b"?" in shown else b""
                    self.assertTrue(report.startswith(HEADER + notice + b"SHA1 of folders: " + shown + b"\r\n"),
                                    report[:200])
                    self.assertRegex(report, rb" " + digest[key] + rb" x\r\n")
                    self.assertEqual(b"", self.read("resume.sha"))
                    os.remove(self.path("r\u00e9sum\u00e9.sha"))
            with self.subTest(locale=locale, single="caf\u00e9/x"):
                r = self.run_tool("-f", "caf\u00e9/x", env={"LC_ALL": locale})
                self.assertEqual(0, r.returncode, r.stderr)
                self.assertTrue(os.path.exists(self.path("caf\u00e9", "x.sha")))
                self.assertFalse(os.path.exists(self.path("cafe", "x.sha")))
                os.remove(self.path("caf\u00e9", "x.sha"))

    def test_devices_are_refused_as_reports_but_nul_discards_one(self):
        # Windows opens aux.txt and aux.txt.sha as the AUX device, COM1 and con as devices.
        self.write("aux.txt", b"data")
        os.makedirs(self.path("t"))
        before = sorted(os.listdir(self.dir))
        for args in (["-f", "aux.txt"], ["-d", "t", "-s", "aux.txt"], ["-d", "t", "-s", "COM1"],
                     ["-d", "t", "-s", "con"]):
            r = self.run_tool(*args)
            self.assertEqual(1, r.returncode, args)
            self.assertEqual(b"", r.stdout, args)
            lines = r.stderr.decode().splitlines()
            self.assertEqual(1, len(lines), (args, lines))
            self.assertIn("'" + args[-1 if "-s" in args else 1] + ("" if "-s" in args else ".sha") + "'", lines[0])
        for name in ("NUL", "nul", "NUL.txt"):
            r = self.run_tool("-d", "t", "-s", name)
            self.assertEqual(0, r.returncode, name)
            self.assertNotIn(b"quorvel", r.stderr, name)
        self.assertEqual(before, sorted(os.listdir(self.dir)))


if __name__ == "__main__":
    main()
