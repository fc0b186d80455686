#!/usr/bin/env python3
"""End-to-end tests of quorvel-verify: reports made by the built quorvel of fixture trees, the
trees changed, and the exact findings, summary and exit status of the check.

    verify_e2e.py --binary build/quorvel --verify build/quorvel-verify [--emulator wine]
                  [--native-verify PATH] [-k pattern]...
"""
import json
import os
import re
import shutil
import subprocess
import threading
import time

from fixtures import HEADER, ScratchCase, build_tree, errors, main, strip_progress, wine_dosdevice


def folders(checked, ok=0, changed=0, missing=0, new=0, unreadable=0, unverified=0, again=0):
    """The folder summary; `again` of the OK folders were met again through a link."""
    return ("Folders %d: OK %d%s, CHANGED %d, MISSING %d, NEW %d, UNREADABLE %d, UNVERIFIED %d"
            % (checked, ok, " (%d met again through a link)" % again if again else "", changed,
               missing, new, unreadable, unverified))


DAMAGED = "content differs, size and date unchanged"


def summary(checked, ok=0, changed=0, damaged=0, missing=0, new=0, moved=0, unreadable=0,
            unverified=0):
    return ("Checked %d: OK %d, CHANGED %d, DAMAGED %d, MISSING %d, NEW %d, MOVED %d, "
            "UNREADABLE %d, UNVERIFIED %d"
            % (checked, ok, changed, damaged, missing, new, moved, unreadable, unverified))


def shown_note(count):
    return "Names proved only as shown: %d of the OK files" % count


class Scratch(ScratchCase):
    prefix = "quorvel-verify-e2e-"

    def verify(self, *args, prefix=None, target=None):
        """Exit status, the finding and summary lines, standard error. The folder summary of a
        folder report is kept apart in self.folders (None for a single file's report), the note on
        release-0.9 digests in self.legacy, the one on names proved only as shown in self.shown."""
        r = (target or self.verifier).run(list(args), cwd=self.dir, prefix=prefix)
        out = r.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()
        self.folders = self.legacy = self.shown = None
        if out and out[-1].startswith("Names proved only as shown"):
            self.shown = out.pop()
        if out and out[-1].startswith("Release-0.9 digests"):
            self.legacy = out.pop()
        if out and out[-1].startswith("Folders "):
            self.folders = out.pop()
        return r.returncode, out, r.stderr.decode("latin-1").replace("\r\n", "\n")

    def p(self, *names):
        """A path as the findings name it: relative, with this build's separator."""
        return self.verifier.sep.decode().join(names)


class Findings(Scratch):
    """Every kind of change in one tree, and the exact lines that name them."""

    def make_tree(self):
        files = {
            "t/keep.txt": b"keep",
            "t/change_content.txt": b"aaaa",
            "t/change_size.txt": b"12345",
            "t/deleted.txt": b"gone for good",
            "t/dup_deleted.dat": b"duplicate content",
            "t/sub/original.dat": b"duplicate content",
            "t/renamed_from.txt": b"moving content",
            "t/empty": b"",
        }
        self.write_tree(files, stamp=1600000000)

    def change_tree(self):
        self.write("t/change_content.txt", b"bbbb", stamp=1600000000)
        self.write("t/change_size.txt", b"123456")
        os.remove(self.path("t", "deleted.txt"))
        os.remove(self.path("t", "dup_deleted.dat"))
        os.rename(self.path("t", "renamed_from.txt"), self.path("t", "renamed_to.txt"))
        self.write("t/sub/added.txt", b"new")
        # Sessions may run as root, who reads any file: a FIFO in place of a file is unreadable
        # for everyone.
        os.remove(self.path("t", "empty"))
        os.mkfifo(self.path("t", "empty"))

    def expected(self):
        unreadable = "not a regular file"  # a FIFO: also under Wine, which opens it as a pipe
        return [
            # Other content at the same size and date: not saved again, but damaged.
            "DAMAGED " + self.p("t", "change_content.txt") + ": " + DAMAGED,
            "CHANGED " + self.p("t", "change_size.txt"),
            "UNREADABLE " + self.p("t", "empty") + ": " + unreadable,
            "MISSING " + self.p("t", "deleted.txt"),
            "MISSING " + self.p("t", "dup_deleted.dat"),
            "MOVED " + self.p("t", "renamed_from.txt") + " -> " + self.p("t", "renamed_to.txt"),
            "NEW " + self.p("t", "sub", "added.txt"),
            summary(8, ok=2, changed=1, damaged=1, missing=2, new=1, moved=1, unreadable=1),
        ]

    def test_intact_tree(self):
        self.make_tree()
        report = self.make_report()
        self.assertEqual((0, [summary(8, ok=8)], ""), self.verify(report))
        self.assertEqual(folders(2, ok=2), self.folders)
        code, lines, _ = self.verify("--all", report)
        self.assertEqual(0, code)
        self.assertIn("OK " + self.p("t", "sub", "original.dat"), lines)
        self.assertIn("OK " + self.p("t", "sub", ""), lines)
        self.assertEqual(11, len(lines))

    def test_every_change_once(self):
        self.make_tree()
        report = self.make_report()
        self.change_tree()
        self.keep()
        self.assertEqual((1, self.expected(), ""), self.verify(report))
        # Nothing in the tree or the report was written.
        self.unchanged()

    def test_same_findings_for_every_thread_count(self):
        self.make_tree()
        for i in range(60):
            self.write("t/many/f%02d" % i, b"%d" % i * (i + 50))
        report = self.make_report()
        self.change_tree()
        for i in range(0, 60, 7):
            self.write("t/many/f%02d" % i, b"changed %d" % i)
        results = [self.verify("--threads", n, report) for n in ("1", "2", "8")]
        self.assertEqual(results[0], results[1])
        self.assertEqual(results[0], results[2])
        self.assertEqual(summary(68, ok=53, changed=10, damaged=1, missing=2, new=1, moved=1,
                                 unreadable=1),
                         results[0][1][-1])

    def test_moves_beyond_the_jobs_in_flight(self):
        # More renamed files than the check reads at once: each new file's digest must stay with
        # its own file while the earliest results are taken to make room.
        count = 4200
        for i in range(count):
            self.write("t/f%04d" % i, b"content %d" % i)
        report = self.make_report()
        for i in range(count):
            os.rename(self.path("t", "f%04d" % i), self.path("t", "g%04d" % i))
        expected = ["MOVED %s -> %s" % (self.p("t", "f%04d" % i), self.p("t", "g%04d" % i))
                    for i in range(count)]
        for threads in ("1", "8"):
            with self.subTest(threads=threads):
                self.assertEqual((1, expected + [summary(count, moved=count)], ""),
                                 self.verify("--threads", threads, report))
                self.assertEqual(folders(1, ok=1), self.folders)

    def test_quiet_prints_the_summary_alone(self):
        self.make_tree()
        report = self.make_report()
        self.change_tree()
        self.assertEqual((1, self.expected()[-1:], ""), self.verify("--quiet", report))

    def test_status_prints_nothing_but_tells_by_its_exit_status(self):
        self.make_tree()
        report = self.make_report()
        self.write("not_a_report.sha", b"hello\n")
        intact = (0, [], "")
        changed = (1, [], "")
        cases = [
            # name, options, change made before the check, (exit status, lines, standard error)
            ("intact tree", ["--status"], None, intact),
            ("--all does not bring the OK lines back", ["--status", "--all"], None, intact),
            ("--quiet does not bring the summary back", ["--quiet", "--status"], None, intact),
            ("every kind of change", ["--status"], self.change_tree, changed),
            ("one worker", ["--status", "--threads", "1"], None, changed),
            ("against a newer report", ["--status", "--against", "new.sha"], None, changed),
            ("start folder gone: no hint about --root", ["--status"],
             lambda: shutil.move(self.path("t"), self.path("moved")), changed),
            ("the tree moved and --root finds it", ["--status", "--root", "moved"], None, changed),
            ("an unusable report still says why", ["--status"], "not_a_report.sha",
             (2, [], "not_a_report.sha:1: ")),
        ]
        for name, options, change, expected in cases:
            with self.subTest(name):
                target = report
                if isinstance(change, str):
                    target = change
                elif change is not None:
                    change()
                if "--against" in options and not os.path.exists(self.path("new.sha")):
                    os.remove(self.path("t", "empty"))  # a FIFO: a fresh report cannot digest it
                    self.make_report(name="new.sha")
                code, lines, err = self.verify(*options, target)
                self.assertEqual(expected[:2], (code, lines), err)
                if expected[2]:
                    self.assertTrue(err.startswith(expected[2]), err)
                else:
                    self.assertEqual("", err)
                self.assertIsNone(self.folders)

    def test_status_draws_no_progress_line_on_a_terminal(self):
        if self.verifier.is_windows:
            self.skipTest("a pseudo-terminal is a POSIX console")
        self.write("t/big.bin", b"\x5a" * (64 << 20))
        report = self.make_report()
        self.write("t/big.bin", b"\x5b" * (64 << 20))
        self.assertEqual((1, b"", b""), self.verifier.run_on_terminal(["--status", report],
                                                                       cwd=self.dir, stderr=True))

    def test_against_a_newer_report(self):
        self.make_tree()
        old = self.make_report(name="old.sha")
        self.change_tree()
        os.remove(self.path("t", "empty"))  # a newer report cannot hold an unreadable file's digest
        new = self.make_report(name="new.sha")
        code, lines, err = self.verify("--against", new, old)
        disk = [line for line in self.expected() if not line.startswith(("UNREADABLE", "Checked"))]
        disk.insert(4, "MISSING " + self.p("t", "empty"))
        self.assertEqual((1, disk), (code, lines[:-1]), err)
        self.assertEqual(summary(8, ok=2, changed=1, damaged=1, missing=3, new=1, moved=1),
                         lines[-1])
        self.assertEqual((0, [summary(6, ok=6)], ""), self.verify("--against", new, new))

    def test_unreadable_for_its_user(self):
        runner = self.unprivileged(self.verifier)
        self.write("t/secret", b"s" * 10)
        self.write("t/open", b"o")
        report = self.make_report()
        os.chmod(self.path("t", "secret"), 0o000)
        self.assertEqual((1, ["UNREADABLE " + self.p("t", "secret") + ": Permission denied",
                              summary(2, ok=1, unreadable=1)], ""),
                         self.verify(report, prefix=runner))


class Archives(Scratch):
    """What an archive keeper asks: damage told from edits, archives that only grow, one part of
    a report at a time, and a progress line to wait by."""

    STAMP = 1600000001  # an odd second: a FAT volume keeps it as an even one

    def tree(self):
        self.write_tree({"t/a/photo.jpg": b"\x10" * 3008, "t/a/note.txt": b"note",
                         "t/b/scan.tif": b"\x20" * 500, "t/top.txt": b"top"}, stamp=self.STAMP)

    def flip(self, name, stamp=None):
        """One byte of the file other, its size kept and its date as it was (touch -r) or
        `stamp`."""
        path = self.path(*name.split("/"))
        before = os.stat(path).st_mtime
        with open(path, "r+b") as f:
            first = f.read(1)
            f.seek(0)
            f.write(bytes([first[0] ^ 0x01]))
        os.utime(path, (before, before) if stamp is None else (stamp, stamp))

    def test_damage_is_told_from_edits(self):
        damaged = "DAMAGED " + self.p("t", "a", "photo.jpg") + ": " + DAMAGED
        changed = "CHANGED " + self.p("t", "a", "photo.jpg")
        cases = [
            # name, change to t/a/photo.jpg, environment of the check, its finding
            ("a byte flipped, the date set back", lambda: self.flip("t/a/photo.jpg"), None,
             damaged),
            ("an edit that keeps the size", lambda: self.flip("t/a/photo.jpg", self.STAMP + 60),
             None, changed),
            ("an edit that grows it",
             lambda: self.write("t/a/photo.jpg", b"\x10" * 3009, stamp=self.STAMP), None,
             changed),
            ("a byte flipped, checked in another time zone", lambda: self.flip("t/a/photo.jpg"),
             {"TZ": "JST-9"}, damaged),
            ("an edit, checked in another time zone",
             lambda: self.flip("t/a/photo.jpg", self.STAMP + 60), {"TZ": "JST-9"}, changed),
            ("a byte flipped on a FAT volume, its date rounded up to an even second",
             lambda: self.flip("t/a/photo.jpg", self.STAMP + 1), None, damaged),
            ("... rounded down", lambda: self.flip("t/a/photo.jpg", self.STAMP - 1), None,
             damaged),
            ("an edit three seconds later", lambda: self.flip("t/a/photo.jpg", self.STAMP + 3),
             None, changed),
        ]
        for name, change, env, finding in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                self.tree()
                report = self.make_report()
                change()
                r = self.verifier.run([report], cwd=self.dir, env=env)
                lines = r.stdout.decode().replace("\r\n", "\n").splitlines()
                status = "damaged" if finding.startswith("DAMAGED") else "changed"
                self.assertEqual((1, [finding, summary(4, ok=3, **{status: 1})]),
                                 (r.returncode, lines[:-1]))
                # A newer report of the tree says the same of it.
                new = self.make_report(name="new.sha")
                self.assertEqual((1, [finding, summary(4, ok=3, **{status: 1})], ""),
                                 self.verify("--against", new, report))

    def test_archives_that_only_grow(self):
        self.tree()
        report = self.make_report()
        grown = (lambda: (self.write("t/a/new.jpg", b"new"), self.write("t/c/more.txt", b"m")))
        new_lines = ["NEW " + self.p("t", "a", "new.jpg"), "NEW " + self.p("t", "c", ""),
                     "NEW " + self.p("t", "c", "more.txt")]
        cases = [
            # name, options, change, exit status, findings
            ("new files and folders fail a plain check", [], grown, 1, new_lines),
            ("--allow-new lists them and passes", ["--allow-new"], grown, 0, new_lines),
            ("--allow-new: an edit still fails",
             ["--allow-new"], lambda: (grown(), self.write("t/top.txt", b"TOP")), 1,
             ["CHANGED " + self.p("t", "top.txt")] + new_lines),
            ("--allow-new: a file gone still fails", ["--allow-new"],
             lambda: (grown(), os.remove(self.path("t", "b", "scan.tif"))), 1,
             ["MISSING " + self.p("t", "b", "scan.tif")] + new_lines),
            ("--allow-new: a damaged file still fails", ["--allow-new"],
             lambda: self.flip("t/b/scan.tif"), 1,
             ["DAMAGED " + self.p("t", "b", "scan.tif") + ": " + DAMAGED]),
        ]
        for name, options, change, code, findings in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("t"))
                self.tree()
                change()
                got, lines, err = self.verify(*options, report)
                self.assertEqual((code, findings, ""), (got, lines[:-1], err))

    def test_folders_no_one_could_list(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX permissions")
        runner = self.unprivileged()
        self.tree()
        os.makedirs(self.path("t", "closed"))
        self.write("t/closed/inside", b"i")
        os.chmod(self.path("t", "closed"), 0o000)
        self.addCleanup(os.chmod, self.path("t", "closed"), 0o755)
        r = self.run_tool("-d", "t", "-s", "r.sha", prefix=runner)
        self.assertEqual(0, r.returncode, r.stderr)
        unlisted = "UNVERIFIED " + self.p("t", "closed", "") + ": the report could not list this folder"
        cases = [
            # name, options, folder listable now, exit status
            ("still closed, a plain check", [], False, 1),
            ("still closed, --allow-unlisted", ["--allow-unlisted"], False, 0),
            ("open now: judged as always", ["--allow-unlisted"], True, 1),
            ("open now, and new files allowed", ["--allow-unlisted", "--allow-new"], True, 1),
        ]
        for name, options, open_now, code in cases:
            with self.subTest(name):
                os.chmod(self.path("t", "closed"), 0o755 if open_now else 0o000)
                got, lines, err = self.verify(*(options + ["r.sha"]), prefix=runner)
                self.assertEqual((code, [unlisted, summary(4, ok=4)], ""), (got, lines, err))
                self.assertEqual(folders(4, ok=3, unverified=1), self.folders)

    def test_one_part_of_a_report(self):
        self.tree()
        report = self.make_report()
        # Changes everywhere: only those under the part asked for are findings.
        self.write("t/a/note.txt", b"NOTE")
        self.write("t/a/added.txt", b"added")
        os.remove(self.path("t", "b", "scan.tif"))
        self.write("t/top.txt", b"TOP")
        note = "CHANGED " + self.p("t", "a", "note.txt")
        added = "NEW " + self.p("t", "a", "added.txt")
        cases = [
            # name, --only values, exit status, findings, file summary, folder summary
            ("a sub-folder", [self.p("t", "a")], 1, [note, added],
             summary(2, ok=1, changed=1, new=1), folders(1, ok=1)),
            ("a sub-folder with a separator after it", [self.p("t", "a", "")], 1, [note, added],
             summary(2, ok=1, changed=1, new=1), folders(1, ok=1)),
            ("a file", [self.p("t", "a", "photo.jpg")], 0, [], summary(1, ok=1), folders(0)),
            ("a file and a folder", [self.p("t", "a", "photo.jpg"), self.p("t", "b")], 1,
             ["MISSING " + self.p("t", "b", "scan.tif")], summary(2, ok=1, missing=1),
             folders(1, ok=1)),
            ("the start folder: everything", [self.p("t")], 1,
             ["CHANGED " + self.p("t", "top.txt"), note, "MISSING " + self.p("t", "b", "scan.tif"),
              added], summary(4, ok=1, changed=2, missing=1, new=1), folders(3, ok=3)),
        ]
        for name, parts, code, findings, files, folder_line in cases:
            with self.subTest(name):
                options = [word for part in parts for word in ("--only", part)]
                self.assertEqual((code, findings + [files], ""), self.verify(*options, report))
                self.assertEqual(folder_line, self.folders)
        # A file moved out of the part still says where it went.
        os.rename(self.path("t", "a", "photo.jpg"), self.path("t", "photo.jpg"))
        self.assertEqual((1, [note, "MOVED " + self.p("t", "a", "photo.jpg") + " -> " +
                              self.p("t", "photo.jpg"), added,
                              summary(2, changed=1, moved=1, new=1)], ""),
                         self.verify("--only", self.p("t", "a"), report))
        # Under --root, the part is named under the new place.
        shutil.move(self.path("t"), self.path("moved"))
        self.assertEqual((1, ["CHANGED " + self.p("moved", "a", "note.txt"),
                              summary(1, changed=1)], ""),
                         self.verify("--root", "moved", "--only", self.p("moved", "a", "note.txt"),
                                     report))
        for name, part, words in [
                ("a path the report does not hold", self.p("moved", "zz"),
                 "--only '%s': the report holds no such file or folder" % self.p("moved", "zz")),
                ("a path outside the start folder", "elsewhere",
                 "--only 'elsewhere': not a path under the report's start folder 'moved'")]:
            with self.subTest(name):
                self.assertEqual((2, [], "quorvel-verify: " + words + "\n"),
                                 self.verify("--root", "moved", "--only", part, report))


class Progress(Scratch):
    """The progress line: on a terminal only, moving while one large file is read."""

    def big_tree(self):
        # Sparse: two gigabytes that take no room and read fast, yet take a while to digest.
        os.makedirs(self.path("t"))
        with open(self.path("t", "big.bin"), "wb") as f:
            f.truncate(2 << 30)
        self.write("t/small.txt", b"small")
        return self.make_report()

    def test_the_line_moves_while_one_large_file_is_read(self):
        if self.verifier.is_windows:
            self.skipTest("a pseudo-terminal is a POSIX console")
        report = self.big_tree()
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                code, console, rest = self.verifier.run_on_terminal(
                    ["--threads", threads, report], cwd=self.dir, stderr=True)
                self.assertEqual((0, b""), (code, rest))
                states = re.findall(rb"checked (\d+) of 2 files, (\d+) of 2048 MB", console)
                within = [int(mb) for files, mb in states if files == b"0" and 0 < int(mb) < 2048]
                # Several states while the large file, the first, is still being read.
                self.assertGreaterEqual(len(set(within)), 3, console)
                self.assertEqual(sorted(within), within)

    def test_nothing_of_it_off_a_terminal(self):
        if self.verifier.is_windows:
            self.skipTest("a pseudo-terminal is a POSIX console")
        self.write("t/a.bin", b"\x5a" * (32 << 20))
        self.write("t/b.txt", b"b")
        report = self.make_report()
        self.write("t/b.txt", b"B")
        plain = self.verifier.run([report], cwd=self.dir)
        self.assertEqual(1, plain.returncode)
        # Standard error on a terminal, the findings redirected: the same bytes as without one.
        code, console, out = self.verifier.run_on_terminal([report], cwd=self.dir, stdout=False,
                                                           stderr=True)
        self.assertEqual((1, b"", plain.stdout), (code, console, out))
        # The findings on a terminal, standard error redirected: no progress line among them.
        code, console, err = self.verifier.run_on_terminal([report], cwd=self.dir)
        self.assertEqual((1, plain.stdout, b""), (code, console.replace(b"\r\n", b"\n"), err))


class LinkedFolders(Scratch):
    """Folders the writer met again through a link: listed once, "Error listing dir" wherever
    the walk met them again."""

    def test_folders_met_again(self):
        self.write("t/real/r", b"r")
        os.symlink("real", self.path("t", "linked"))  # first in order: walked
        os.symlink("..", self.path("t", "real", "up"))
        report = self.make_report()
        text = self.read(report)
        for path in (("t", "linked", "up"), ("t", "real")):
            self.assertIn(b"\r\nError listing dir:'%s'\r\n" % self.p(*path).encode(), text)
        self.make_report(name="fresh.sha")
        unlisted = ": the report could not list this folder"

        def up_made_a_folder():
            os.remove(self.path("t", "real", "up"))
            os.mkdir(self.path("t", "real", "up"))

        def real_made_a_folder():
            os.remove(self.path("t", "linked"))
            os.mkdir(self.path("t", "linked"))
            self.write("t/linked/r", b"r")

        cases = [
            # name, options, change, (exit status, lines, folder summary)
            ("untouched", [], None, (0, [summary(1, ok=1)], folders(4, ok=4, again=2))),
            ("untouched, one worker", ["--threads", "1"], None,
             (0, [summary(1, ok=1)], folders(4, ok=4, again=2))),
            ("every OK line", ["--all"], None,
             (0, ["OK " + self.p("t", ""), "OK " + self.p("t", "linked", ""),
                  "OK " + self.p("t", "linked", "r"),
                  "OK " + self.p("t", "linked", "up", "") + ": met again through a link",
                  "OK " + self.p("t", "real", "") + ": met again through a link",
                  summary(1, ok=1)], folders(4, ok=4, again=2))),
            # A newer report shows the same line for a folder it could not list at all.
            ("against a fresh report", ["--against", "fresh.sha"], None,
             (1, ["UNVERIFIED " + self.p("t", "linked", "up", "") + unlisted,
                  "UNVERIFIED " + self.p("t", "real", "") + unlisted, summary(1, ok=1)],
              folders(4, ok=2, unverified=2))),
            ("a link now a folder of its own", [], up_made_a_folder,
             (1, ["UNVERIFIED " + self.p("t", "linked", "up", "") + unlisted, summary(1, ok=1)],
              folders(4, ok=3, unverified=1, again=1))),
            # Now the first link is a folder of its own, without the link back up, and the
            # folder it led to is listed where the report could not list it.
            ("the first link now a folder of its own", [], real_made_a_folder,
             (1, ["UNVERIFIED " + self.p("t", "linked", "up", "") + unlisted,
                  "UNVERIFIED " + self.p("t", "real", "") + unlisted, summary(1, ok=1)],
              folders(4, ok=2, unverified=2))),
        ]
        for name, options, change, (code, lines, folder_line) in cases:
            with self.subTest(name):
                if change is not None:
                    change()
                result = self.verify(*options, report)
                self.assertEqual((code, lines, ""), result)
                if folder_line is not None:
                    self.assertEqual(folder_line, self.folders)

    def test_folder_the_report_could_not_list(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX modes")
        runner = self.unprivileged()
        self.write("t/closed/x", b"x")
        self.write("t/a", b"a")
        os.chmod(self.path("t", "closed"), 0o000)
        self.addCleanup(os.chmod, self.path("t", "closed"), 0o755)
        report = "r.sha"
        r = self.run_tool("-d", "t", "-s", report, prefix=runner)
        self.assertEqual(0, r.returncode, r.stderr)
        unlisted = ": the report could not list this folder"
        for name, reopen in [("closed still", False), ("open now", True)]:
            with self.subTest(name):
                if reopen:
                    os.chmod(self.path("t", "closed"), 0o755)
                self.assertEqual((1, ["UNVERIFIED " + self.p("t", "closed", "") + unlisted,
                                      summary(1, ok=1)], ""),
                                 self.verify(report, prefix=runner))
                self.assertEqual(folders(2, ok=1, unverified=1), self.folders)


class ShownNames(Scratch):
    """Names the report could not show exactly: each line met by the file shown alike that holds
    its size and content."""

    ALIKE = ": the report could not show its name exactly"
    PROVED = ": its name was proved only as shown"

    def test_names_with_line_breaks(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX names")
        tree = {"t/a\nb": b"one", "t/a\nc": b"two", "t/a\rb": b"three", "t/p": b"plain"}

        def build(changes=None):
            shutil.rmtree(self.path("t"), True)
            for name, data in dict(tree, **(changes or {})).items():
                if data is None:
                    continue
                self.write(name, data)

        build()
        report = self.make_report()
        self.make_report(name="fresh.sha")
        t, intact = self.p("t", ""), (0, [summary(4, ok=4)], shown_note(3))
        cases = [
            # name, the tree's changes, options, (exit status, lines, note)
            ("untouched", None, [], intact),
            ("one worker", None, ["--threads", "1"], intact),
            ("against a fresh report", None, ["--against", "fresh.sha"], intact),
            ("every OK line", None, ["--all"],
             (0, ["OK " + t, "\\OK t/a\\nb" + self.PROVED, "\\OK t/a\\nc" + self.PROVED,
                  "\\OK t/a\\rb" + self.PROVED, "OK t/p", summary(4, ok=4)], shown_note(3))),
            # What the names do not prove: which of the files shown alike holds which content.
            ("contents swapped between names shown alike", {"t/a\nb": b"three", "t/a\rb": b"one"},
             [], intact),
            ("one changed", {"t/a\nc": b"TWO"}, [],
             (1, ["\\UNVERIFIED t/a\\?c" + self.ALIKE, summary(4, ok=3, unverified=1)], shown_note(2))),
            ("one gone", {"t/a\rb": None}, [],
             (1, ["\\UNVERIFIED t/a\\?b" + self.ALIKE, summary(4, ok=3, unverified=1)], shown_note(2))),
            ("one more shown alike", {"t/a\rc": b"four"}, [],
             (1, ["\\NEW t/a\\rc", summary(4, ok=4, new=1)], shown_note(3))),
            # A real '?' is a name of its own, never one the report could not show.
            ("its content under a real '?' now", {"t/a\nc": None, "t/a?c": b"two"}, [],
             (1, ["\\UNVERIFIED t/a\\?c" + self.ALIKE, "NEW t/a?c", summary(4, ok=3, new=1, unverified=1)],
              shown_note(2))),
        ]
        for name, changes, options, (code, lines, note) in cases:
            with self.subTest(name):
                build(changes)
                self.assertEqual((code, lines, ""), self.verify(*options, report))
                self.assertEqual(folders(1, ok=1), self.folders)
                self.assertEqual(note, self.shown)

    def windows_report_of(self, stand_in, name, data):
        """A report as Windows writes it of D:\\photos, holding `stand_in` as the name it could not
        show in its code page and a plain file, made from a local one; then the file under
        `name`, as this system spells it."""
        self.write("t/plain.txt", b"plain")
        self.write("t/" + stand_in, data)
        lines = self.read(self.make_report()).split(b"\r\n")
        out = []
        for line in lines:
            if line == b"SHA1 of folders: t":
                line = b"SHA1 of folders: D:\\photos"
            elif line.startswith(b">t"):
                line = b">D:\\photos" + line[2:].replace(b"/", b"\\")
            elif line == b"TOTAL ERRORS: 0":
                line = b"TOTAL ERRORS: 1"
            out.append(line)
            if line == b">D:\\photos":
                out.append(b"Error name not in code page:'D:\\photos\\" + stand_in.encode() + b"'")
        self.write("win.sha", b"\r\n".join(out))
        os.rename(self.path("t", stand_in), self.path("t", name))
        return "win.sha"

    def test_names_a_code_page_could_not_show_checked_here(self):
        if self.verifier.emulator:
            self.skipTest("native build only")
        report = self.windows_report_of("??.txt", "\u65e5\u672c.txt", b"j")
        shown = self.p("t", "\u65e5\u672c.txt").encode().decode("latin-1")
        for name, data, options, expected, note in [
                ("intact", b"j", [], [summary(2, ok=2)], shown_note(1)),
                ("intact, every OK line", b"j", ["--all"],
                 ["OK " + self.p("t", ""), "OK " + shown + self.PROVED,
                  "OK " + self.p("t", "plain.txt"), summary(2, ok=2)], shown_note(1)),
                ("changed: unverified, and not new", b"k", [],
                 ["\\UNVERIFIED " + self.p("t", "\\?\\?.txt") + self.ALIKE,
                  summary(2, ok=1, unverified=1)], None)]:
            with self.subTest(name):
                self.write("t/\u65e5\u672c.txt", data)
                code, lines, err = self.verify("--root", "t", "--codepage", "1252", *options, report)
                self.assertEqual((0 if data == b"j" else 1, expected, ""), (code, lines, err))
                self.assertEqual(note, self.shown)

    def test_names_neither_code_page_holds(self):
        if not self.verifier.is_windows:
            self.skipTest("the ANSI code page is Windows'")
        # A report of a system whose code page is 1251, of a name neither code page holds
        # whole: made here, where it shows as '???.txt', then spelt as that system wrote it.
        name = "\u0436\U0001F600.txt"
        self.write("t/" + name, b"smile")
        self.write("t/plain", b"p")
        spelt = "\u0436??.txt".encode("cp1251")
        text = self.read(self.make_report()).replace(b"???.txt", spelt)
        self.assertEqual(2, text.count(spelt))
        self.write("cp1251.sha", text)
        for label, data, expected, note in [
                ("intact", b"smile", (0, [summary(2, ok=2)]), shown_note(1)),
                ("changed: unverified, neither new nor missing", b"smiles",
                 # (named in the backend's own form, as other names this code page lacks)
                 (1, ["UNVERIFIED t\\" + "\u0436??.txt".encode().decode("latin-1") + self.ALIKE,
                      summary(2, ok=1, unverified=1)]), None)]:
            with self.subTest(label):
                self.write("t/" + name, data)
                code, lines, err = self.verify("--codepage", "1251", "cp1251.sha")
                self.assertEqual(expected + ("",), (code, lines, err))
                self.assertEqual(folders(1, ok=1), self.folders)
                self.assertEqual(note, self.shown)


class Flavours(Scratch):
    """Reports of every option that shapes them, checked intact and after a change."""

    def setUp(self):
        super().setUp()
        build_tree(self.path("t"), posix_names=not self.verifier.is_windows)
        self.files = sum(len(f) for _, _, f in os.walk(self.path("t")))
        self.top_files = len(next(os.walk(self.path("t")))[2])

    def test_reports_with_digests(self):
        for options in ([], ["-t"], ["-o"], ["-o", "-t"], ["-b"], ["-b", "-t"]):
            with self.subTest(options=options):
                report = self.make_report(*options)
                checked = self.files if "-b" not in options else self.top_files
                self.assertEqual((0, [summary(checked, ok=checked)], ""), self.verify(report))
                # Where the release-0.9 digest differs, it leaves one byte of the file out.
                partial = sum(1 for folder, _, names in os.walk(self.path("t"))
                              for n in names if os.path.getsize(os.path.join(folder, n)) % 64 >= 55
                              and ("-b" not in options or folder == self.path("t")))
                self.assertEqual("Release-0.9 digests that leave one byte unchecked: %d of the OK "
                                 "files" % partial if "-o" in options and partial else None,
                                 self.legacy)
                # A tail of 55 bytes is where the legacy digest differs from SHA-1.
                original = self.read("t/l55")
                stamp = os.stat(self.path("t", "l55")).st_mtime
                self.write("t/l55", b"b" * 55, stamp=stamp + 10)  # an edit: saved again
                self.write("t/Beta/extra", b"e")
                self.write("t/newfolder/extra", b"e")
                code, lines, _ = self.verify(report)
                expected = ["CHANGED " + self.p("t", "l55")]
                if "-b" not in options:
                    # New files and folders in the order of the walk.
                    expected.append("NEW " + self.p("t", "Beta", "extra"))
                expected.append("NEW " + self.p("t", "newfolder", ""))
                if "-b" not in options:
                    expected.append("NEW " + self.p("t", "newfolder", "extra"))
                self.assertEqual((1, expected), (code, lines[:-1]))
                self.write("t/l55", original, stamp=stamp)
                os.remove(self.path("t", "Beta", "extra"))
                shutil.rmtree(self.path("t", "newfolder"))

    def test_reports_without_digests(self):
        for options in (["-i"], ["-i", "-t"]):
            with self.subTest(options=options):
                report = self.make_report(*options)
                code, lines, _ = self.verify(report)
                self.assertEqual(1, code)
                self.assertEqual(summary(self.files, unverified=self.files), lines[-1])
                reason = ": the report holds no digest (-i)"
                if "-t" not in options:
                    reason += "; size and date match"
                self.assertIn("UNVERIFIED " + self.p("t", "b.txt") + reason, lines)
                # Sizes and dates are compared where the report holds them.
                stamp = os.stat(self.path("t", "b.txt")).st_mtime
                self.write("t/b.txt", b"bbbbb", stamp=stamp)
                code, lines, _ = self.verify(report)
                changed = "CHANGED " + self.p("t", "b.txt")
                self.assertEqual("-t" not in options, changed in lines)
                self.write("t/b.txt", b"bbbb", stamp=stamp)

    def test_single_file_reports(self):
        self.write("one.bin", bytes(range(256)) * 300)
        for options, first in (([], "Checked 1: OK 1"), (["-o"], "Checked 1: OK 1"),
                               (["-i"], "UNVERIFIED one.bin: the report holds no digest (-i)")):
            with self.subTest(options=options):
                report = self.make_report(*options, target="one.bin", name="one.sha")
                code, lines, _ = self.verify(report)
                self.assertTrue(lines[0].startswith(first), lines)
        report = self.make_report(target="one.bin", name="one.sha")
        self.write("one.bin", b"other")
        self.assertEqual((1, ["CHANGED one.bin", summary(1, changed=1)], ""), self.verify(report))
        os.remove(self.path("one.bin"))
        self.assertEqual((1, ["MISSING one.bin", summary(1, missing=1)], ""), self.verify(report))

    def test_console_capture_is_refused_clearly(self):
        for args in (["-d", "t", "-v"], ["-d", "t", "-v", "-i", "-t"], ["-f", "t/b.txt", "-v"],
                     ["-f", "t/b.txt", "-v", "-i"]):
            with self.subTest(args=args):
                r = self.tool.run(args, cwd=self.dir)
                self.write("console.txt", r.stdout)
                code, lines, err = self.verify("console.txt")
                self.assertEqual((2, []), (code, lines))
                self.assertRegex(err, r"^console\.txt:\d+: .*-v")

    def test_a_folder_the_report_could_not_list(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX permissions")
        runner = self.unprivileged()
        os.makedirs(self.path("t", "closed"))
        os.chmod(self.path("t", "closed"), 0o000)
        self.addCleanup(os.chmod, self.path("t", "closed"), 0o755)
        r = self.run_tool("-d", "t", "-s", "r.sha", prefix=runner)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn(b"Error listing dir:'t/closed'", self.read("r.sha"))
        code, lines, _ = self.verify("r.sha", prefix=runner)
        self.assertEqual((1, ["UNVERIFIED t/closed/: the report could not list this folder"]),
                         (code, lines[:-1]))
        self.assertEqual(folders(6, ok=5, unverified=1), self.folders)


class Places(Scratch):
    """Reports of another place and another system."""

    def windows_report(self):
        """A report as Windows writes it of D:\\photos, made from a local one: backslashes,
        a drive letter, names in code page 1252."""
        self.write("t/sub/plain.txt", b"plain")
        with open(os.path.join(self.dir.encode(), b"t", b"caf\xe9.txt"), "wb") as f:
            f.write(b"x")
        report = self.read(self.make_report())
        lines = report.split(b"\r\n")
        for i, line in enumerate(lines):
            if line == b"SHA1 of folders: t":
                lines[i] = b"SHA1 of folders: D:\\photos"
            elif line.startswith(b">t"):
                lines[i] = b">D:\\photos" + line[2:].replace(b"/", b"\\")
        self.write("win.sha", b"\r\n".join(lines))
        # The same names as this system spells them.
        os.rename(os.path.join(self.dir.encode(), b"t", b"caf\xe9.txt"),
                  os.path.join(self.dir.encode(), b"t", "caf\xe9.txt".encode("utf-8")))
        return "win.sha"

    def test_windows_report_checked_here(self):
        if self.verifier.emulator:
            self.skipTest("native build only")
        report = self.windows_report()
        self.assertEqual((0, [summary(2, ok=2)], ""),
                         self.verify("--root", "t", "--codepage", "1252", report))
        # Without the code page the name is another one.
        code, lines, _ = self.verify("--root", "t/", report)
        self.assertEqual((1, ["MOVED t/caf\xe9.txt -> t/caf\xc3\xa9.txt"]), (code, lines[:-1]))
        # Not here at all: every file is missing, and the message says where to point.
        code, lines, err = self.verify(report)
        self.assertEqual((1, summary(2, missing=2)), (code, lines[-1]))
        self.assertIn("--root", err)

    def test_report_of_the_windows_build_checked_natively(self):
        if self.native is None:
            self.skipTest("needs the Windows build under Wine and a native quorvel-verify")
        build_tree(self.path("t"), posix_names=False)
        r = self.run_tool("-d", self.windows_path("t"), "-s", "win.sha")
        self.assertEqual(0, r.returncode, r.stderr)
        files = sum(len(f) for _, _, f in os.walk(self.path("t")))
        self.assertEqual((0, [summary(files, ok=files)], ""),
                         self.verify("--root", self.path("t"), "win.sha", target=self.native))
        self.write("t/alpha/deep/z", b"zzZ")
        self.assertEqual((1, ["CHANGED " + self.path("t", "alpha", "deep", "z"),
                              summary(files, ok=files - 1, changed=1)], ""),
                         self.verify("--root", self.path("t"), "win.sha", target=self.native))

    def test_names_the_code_page_cannot_show(self):
        if not self.verifier.is_windows:
            self.skipTest("names outside the ANSI code page are Windows'")
        # Two folders and a file whose names the report can only show as '?'.
        self.write("t/\u0436\u0436/a", b"one")
        self.write("t/\u044b\u044b/a", b"two")
        self.write("t/\u0444.txt", b"f")
        self.write("t/plain/x", b"x")
        report = self.make_report()
        alike = ": the report could not show its name exactly"
        folder_alike = ": the report could not show its folder's name exactly"
        # The file shown alike with no other is met by its size and content; the two folders
        # shown alike cannot be told apart.
        self.assertEqual((1, ["UNVERIFIED t\\??\\" + alike, "UNVERIFIED t\\??\\a" + folder_alike,
                              "UNVERIFIED t\\??\\" + alike, "UNVERIFIED t\\??\\a" + folder_alike,
                              summary(4, ok=2, unverified=2)], ""), self.verify(report))
        self.assertEqual(folders(4, ok=2, unverified=2), self.folders)
        self.assertEqual(shown_note(1), self.shown)

    def test_a_code_page_this_system_lacks(self):
        if not self.verifier.is_windows:
            self.skipTest("the ANSI code page is Windows'")
        # A report of a system whose code page is 1251, of names this system's ANSI code page
        # lacks: made here under stand-in names, then spelt as that system wrote them.
        self.write("t/aa/a", b"one")
        self.write("t/bb/b", b"two")
        self.write("t/cc.txt", b"f")
        text = self.read(self.make_report())
        spelt = {b"aa": "\u0436\u0436", b"bb": "\u044b\u044b", b"cc.txt": "\u0444.txt"}
        lines = []
        for line in text.split(b"\r\n"):
            for stand_in, name in spelt.items():
                for sep in (b" ", b"\\"):
                    if line.endswith(sep + stand_in):
                        line = line[:-len(stand_in)] + name.encode("cp1251")
            lines.append(line)
        self.write("cp1251.sha", b"\r\n".join(lines))
        for stand_in, name in spelt.items():
            os.rename(self.path("t", stand_in.decode()), self.path("t", name))
        self.assertEqual((0, [summary(3, ok=3)], ""),
                         self.verify("--codepage", "1251", "cp1251.sha"))
        self.assertEqual(folders(3, ok=3), self.folders)

    def test_root_moves_the_start_folder(self):
        self.write("t/a/x", b"x")
        report = self.make_report()
        shutil.move(self.path("t"), self.path("moved"))
        code, lines, err = self.verify(report)
        self.assertEqual((1, ["MISSING " + self.p("t", ""), "MISSING " + self.p("t", "a", ""),
                              "MISSING " + self.p("t", "a", "x"), summary(1, missing=1)]),
                         (code, lines))
        self.assertEqual(folders(2, missing=2), self.folders)
        self.assertIn("'t' does not exist; if the tree moved, give its place with --root DIR", err)
        self.assertEqual((0, [summary(1, ok=1)], ""), self.verify("--root", "moved", report))


    def test_report_inside_the_tree_is_no_finding(self):
        self.write("t/a", b"a")
        r = self.tool.run(["-d", "."], cwd=self.path("t"))
        self.assertEqual(0, r.returncode, r.stderr)
        r = self.verifier.run(["folder.sha"], cwd=self.path("t"))
        self.assertEqual((0, self.verifier.eol((summary(1, ok=1) + "\n" + folders(1, ok=1)).encode())),
                         (r.returncode, r.stdout.strip()))


class Rules(Scratch):
    """What the check owes its users beyond the findings of a changed tree."""

    def test_report_and_timing_log_inside_the_tree(self):
        self.write("t/a", b"a")
        for _ in range(2):  # the second run lists the first run's report and timing log
            r = self.tool.run(["-d", ".", "-p"], cwd=self.path("t"))
            self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn(b" folder.sha.t\r\n", self.read("t/folder.sha"))
        intact = (0, self.verifier.eol((summary(1, ok=1) + "\n" + folders(1, ok=1)).encode()))
        r = self.verifier.run(["folder.sha"], cwd=self.path("t"))
        self.assertEqual(intact, (r.returncode, r.stdout.strip()))
        # A newer report lists both as they stood then: they are known by name and identity.
        r = self.tool.run(["-d", ".", "-s", os.path.join("..", "newer.sha")], cwd=self.path("t"))
        self.assertEqual(0, r.returncode, r.stderr)
        r = self.verifier.run(["--against", os.path.join("..", "newer.sha"), "folder.sha"],
                       cwd=self.path("t"))
        self.assertEqual(intact, (r.returncode, r.stdout.strip()))
        # A file that only bears the timing log's name is checked like any other.
        self.write("t/folder.sha.t", b"payload")
        r = self.verifier.run(["folder.sha"], cwd=self.path("t"))
        self.assertEqual((1, self.verifier.eol(("CHANGED " + self.p(".", "folder.sha.t") + "\n" +
                                         summary(2, ok=1, changed=1) + "\n" +
                                         folders(1, ok=1)).encode())),
                         (r.returncode, r.stdout.strip()))

    def test_only_the_reports_own_timing_log_is_passed_over(self):
        self.write("t/a", b"a")
        self.write("t/sub/c", b"cc")
        self.write("t/sub/d", b"ddd")
        if not self.verifier.is_windows:
            os.mkfifo(self.path("t", "fifo"))  # never opened, so never timed
        for _ in range(2):  # the second run times the first run's report and timing log
            r = self.tool.run(["-d", ".", "-p"], cwd=self.path("t"))
            self.assertEqual(0, r.returncode, r.stderr)
        own = self.read("t/folder.sha.t")
        lines = own.split(b"\r\n")[:-1]
        self.assertEqual(5, len(lines), own)
        sep = self.verifier.sep
        top = [line for line in lines if line.count(sep) == 1]
        below = [line for line in lines if line.count(sep) == 2]
        self.assertEqual(5, len(top + below), own)

        def log(*parts):
            return b"".join(line + b"\r\n" for line in parts)

        def resized(line):  # one byte more, in a field of the same width
            return re.sub(rb"^( *\d+s? +)(\d+)", lambda m: m.group(1) + b"%d" % (int(m.group(2)) + 1),
                          line)

        files = 4 if self.verifier.is_windows else 5  # all but the report itself
        intact = (0, [summary(files - 1, ok=files - 1)])
        changed = (1, ["CHANGED " + self.p(".", "folder.sha.t"),
                       summary(files, ok=files - 1, changed=1)])
        cases = [
            # name, the timing log's bytes, (exit status, lines)
            ("its own log", own, intact),
            ("other reading times", re.sub(rb"(?m)^ *\d+ ", b"  12s ", own), intact),
            ("a folder's files in another order", log(*(top[::-1] + below[::-1])), intact),
            ("emptied", b"", changed),
            ("a line missing", log(*lines[:-1]), changed),
            ("a line more", log(*(lines + lines[-1:])), changed),
            ("a sub-folder's file before its folder's", log(*(below[:1] + top + below[1:])), changed),
            ("a size other than the report's", log(*(lines[:-1] + [resized(lines[-1])])), changed),
            ("a path of no file of the report", log(*(lines[:-1] + [lines[-1] + b"x"])), changed),
            ("the last line end cut", own[:-2], changed),
            ("another line in it", log(*(lines + [b"not a timing line"])), changed),
        ]
        if not self.verifier.is_windows:
            cases.append(("a line of a file it could not open",
                          log(*(top + [b"    0          0 ./fifo"] + below)), changed))
        for name, data, (code, expected) in cases:
            with self.subTest(name):
                self.write("t/folder.sha.t", data)
                r = self.verifier.run(["folder.sha"], cwd=self.path("t"))
                out = r.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()
                self.assertEqual((code, expected + [folders(2, ok=2)]), (r.returncode, out))

    def test_empty_timing_log_of_a_report_that_times_nothing(self):
        # A report of no digests (-i), or of no files at all, has an empty timing log.
        for name, options, tree, expected in [
                ("no digests", ["-i"], {"t/a": b"a"},
                 [summary(1, unverified=1), folders(1, ok=1)]),
                ("no files", [], {"t/sub/.keep": None}, [summary(0), folders(2, ok=2)]),
        ]:
            with self.subTest(name):
                shutil.rmtree(self.path("t"), True)
                for path, data in tree.items():
                    if data is None:
                        os.makedirs(os.path.dirname(self.path(path)))
                    else:
                        self.write(path, data)
                r = self.tool.run(["-d", ".", "-p"] + options, cwd=self.path("t"))
                self.assertEqual(0, r.returncode, r.stderr)
                self.assertEqual(b"", self.read("t/folder.sha.t"))
                r = self.verifier.run(["folder.sha"], cwd=self.path("t"))
                out = r.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()
                if options:
                    self.assertEqual(1, r.returncode)
                    out = out[1:]  # the line of t/a, which -i cannot prove
                else:
                    self.assertEqual(0, r.returncode)
                self.assertEqual(expected, out)

    def test_only_the_report_itself_is_passed_over(self):
        if self.verifier.is_windows:
            self.skipTest("symbolic and hard links as POSIX makes them")
        self.write("t/d/a", b"1")
        self.write("t/d/important", b"precious")
        report = self.make_report(target="t/d")
        # Other names of the report are files like any other.
        os.remove(self.path("t", "d", "important"))
        os.symlink(os.path.join("..", "..", report), self.path("t", "d", "important"))
        os.link(self.path(report), self.path("t", "d", "hard"))
        self.write("t/d/%s.t" % report, b"payload")
        self.assertEqual((1, ["CHANGED " + self.p("t", "d", "important"),
                              "NEW " + self.p("t", "d", "hard"),
                              "NEW " + self.p("t", "d", report + ".t"),
                              summary(2, ok=1, changed=1, new=2)], ""), self.verify(report))

    def test_dates_of_another_time_zone(self):
        self.write("t/a", b"a", stamp=1600000000)
        self.write("t/b", b"bb", stamp=1600003600)
        report = self.make_report("-i")
        r = self.verifier.run([report], cwd=self.dir, env={"TZ": "JST-9"})
        lines = r.stdout.decode().replace("\r\n", "\n").splitlines()
        reason = ": the report holds no digest (-i); size matches, the date differs by +9:00"
        self.assertEqual((1, ["UNVERIFIED " + self.p("t", "a") + reason,
                              "UNVERIFIED " + self.p("t", "b") + reason,
                              "dates differ by +9:00 throughout: the report was made in another "
                              "time zone", summary(2, unverified=2)]),
                         (r.returncode, lines[:-1]))

    def test_findings_that_cannot_be_written(self):
        if self.verifier.is_windows or not os.path.exists("/dev/full"):
            self.skipTest("needs /dev/full")
        self.write("t/a", b"a")
        report = self.make_report()
        with open("/dev/full", "wb") as full:
            p = self.verifier.popen([report], cwd=self.dir, stdout=full, stderr=subprocess.PIPE)
            _, err = p.communicate(timeout=60)
        self.assertEqual((2, b"quorvel-verify: the findings could not be written to standard "
                             b"output\n"), (p.returncode, err))


class OddReports(Scratch):
    """Reports the tool writes of names that look like other lines, and reports that come
    through a pipe, which gives its bytes once while the check reads a report twice."""

    def test_name_only_report_of_a_name_of_29_spaces(self):
        if self.verifier.is_windows:
            self.skipTest("Windows names cannot end with a space")
        self.write("t/" + " " * 29, b"x")
        self.write("t/z", b"z")
        report = self.make_report("-t", "-i")
        reason = ": the report holds no digest (-i)"
        self.assertEqual((1, ["UNVERIFIED " + self.p("t", " " * 29) + reason,
                              "UNVERIFIED " + self.p("t", "z") + reason,
                              summary(2, unverified=2)], ""), self.verify(report))

    def test_single_file_named_like_a_folder_title(self):
        if self.verifier.is_windows:
            self.skipTest("Windows names cannot hold a colon")
        self.write("folders: x", b"content")
        report = self.make_report(target="folders: x", name="one.sha")
        self.assertTrue(self.read(report).startswith(HEADER + b"SHA1 of folders: x\r\n"))
        self.assertEqual((0, [summary(1, ok=1)], ""), self.verify(report))

    def test_start_folder_with_a_line_break(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX names")
        self.write("t\nx/a", b"a")
        report = self.make_report(target="t\nx")
        code, lines, err = self.verify(report)
        self.assertEqual((2, []), (code, lines))
        self.assertIn("could not show its start folder's name exactly ('t?x'); give its place "
                      "with --root DIR", err)
        self.assertEqual((0, [summary(1, ok=1)], ""), self.verify("--root", "t\nx", report))

    def test_reports_read_from_pipes(self):
        if self.verifier.is_windows or self.verifier.emulator:
            self.skipTest("POSIX pipes")
        self.write("t/a", b"a")
        self.write("t/sub/b", b"b")
        report = self.read(self.make_report())
        self.keep(self.path("t"))
        fifo = self.path("r.fifo")
        os.mkfifo(fifo)
        read_end, write_end = os.pipe()

        def feed(target):
            with open(target, "wb") as out:
                out.write(report)

        for name, args, streams, writer in [
                ("standard input", ["/dev/stdin"], {"stdin": subprocess.PIPE}, None),
                ("a descriptor", ["/dev/fd/%d" % read_end], {"pass_fds": (read_end,)},
                 lambda: feed(write_end)),
                ("a named pipe", [fifo], {}, lambda: feed(fifo))]:
            with self.subTest(name):
                p = self.verifier.popen(args, cwd=self.dir, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, **streams)
                thread = threading.Thread(target=writer) if writer else None
                if thread:
                    thread.start()
                if name == "a descriptor":
                    os.close(read_end)
                out, err = p.communicate(input=report if writer is None else None, timeout=60)
                if thread:
                    thread.join()
                self.assertEqual((0, summary(2, ok=2) + "\n" + folders(2, ok=2) + "\n", ""),
                                 (p.returncode, out.decode(), err.decode()))
        # The copy of the report is made outside the tree.
        self.unchanged(self.path("t"))


class UnearnedVerdicts(Scratch):
    """Entries the writer could not read or look at, reports of unusual start folders and the
    check of two single-file reports: never an OK the report did not earn, and --against a newer
    report of the same tree exits as the check on disk does."""

    NO_DIGEST = ": the report holds no digest: the file could not be read when it was made"
    NO_LETTERS = ": the report holds no digest, and no letters to tell whether it was a regular file"

    def against_fresh(self, report, *options, target="t", prefix=None):
        """The check of `report` against a fresh report of the same options."""
        mode = "-d" if os.path.isdir(self.path(target)) else "-f"
        r = self.run_tool(mode, target, "-s", "fresh.sha", *options, prefix=prefix)
        self.assertEqual(0, r.returncode, r.stderr)
        return self.verify("--against", "fresh.sha", report, prefix=prefix)

    def test_a_folder_that_can_be_listed_but_not_searched(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX permissions")
        runner = self.unprivileged(self.verifier)
        a = "UNREADABLE t/d/a: Permission denied"
        unverified = ["UNVERIFIED t/d/a" + self.NO_DIGEST, summary(2, ok=1, unverified=1)]

        def search(allowed):
            os.chmod(self.path("t", "d"), 0o755 if allowed else 0o444)

        def change():
            self.write("t/d/a", b"other content, other size")

        def earlier_release(report):
            # The lines an earlier release wrote there: S, as for a FIFO.
            text = self.read(report).replace(b"[        ]                  0 01.01.1970",
                                             b"[      S ]                  0 01.01.1970")
            self.write(report, text)

        cases = [
            # name, options, searchable when the report is made, what happens after it,
            # searchable at the check, the findings
            ("intact, its folder lost its search bit", [], True, None, False,
             [a, summary(2, ok=1, unreadable=1)]),
            ("the same, terse report", ["-t"], True, None, False,
             [a, summary(2, ok=1, unreadable=1)]),
            ("made unsearchable, untouched", [], False, None, False, unverified),
            ("made unsearchable, content and size changed", [], False, change, False, unverified),
            ("made unsearchable, changed, searchable again", [], False, change, True, unverified),
            ("an earlier release's S lines, content changed", [], False,
             lambda: (earlier_release("r.sha"), change()), False, unverified),
            ("the same, searchable again", [], False,
             lambda: (earlier_release("r.sha"), change()), True, unverified),
        ]
        for name, options, made_searchable, after, searchable, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                self.write("t/d/a", b"aaaa")
                self.write("t/open", b"o")
                self.addCleanup(os.chmod, self.path("t", "d"), 0o755)
                search(made_searchable)
                r = self.run_tool("-d", "t", "-s", "r.sha", *options, prefix=runner)
                self.assertEqual(0, r.returncode, r.stderr)
                if after:
                    after()
                search(searchable)
                disk = self.verify("r.sha", prefix=runner)
                self.assertEqual((1, expected, ""), disk)
                self.assertEqual(disk[0], self.against_fresh("r.sha", *options, prefix=runner)[0])
                search(True)

    def test_the_writer_lists_such_a_file_as_one_it_could_not_open(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX permissions")
        runner = self.unprivileged()
        self.write("t/d/a", b"aaaa")
        self.write("t/secret", b"ssssss")
        os.chmod(self.path("t", "secret"), 0)
        os.chmod(self.path("t", "d"), 0o444)
        self.addCleanup(os.chmod, self.path("t", "d"), 0o755)
        r = self.run_tool("-d", "t", "-s", "r.sha", prefix=runner)
        self.assertEqual(0, r.returncode, r.stderr)
        # As a file it could not open: the same error line on the console and in the report, forty
        # f and a counted error; no size or date it never saw, and no S.
        self.assertEqual(b"Error opening file t/secret\nError opening file t/d/a\n",
                         strip_progress(r.stdout))
        report = self.read("r.sha")
        self.assertIn(b"\r\n>t/d\r\nError opening file t/d/a\r\n"
                      b"[        ]                  0 01.01.1970 00:00:00 " + b"f" * 40 + b" a\r\n"
                      b"TOTAL:                      0  \r\n", report)
        self.assertEqual(2, errors(report))

    def fifo(self, name):
        if self.verifier.is_windows and not self.verifier.emulator:
            self.skipTest("needs a FIFO")
        os.makedirs(os.path.dirname(self.path(name)) or self.dir, exist_ok=True)
        os.mkfifo(self.path(name))

    def test_forty_f_without_letters(self):
        windows = self.verifier.is_windows
        runner = self.unprivileged(self.verifier) if not windows else []

        def unreadable_then_fifo():
            os.chmod(self.path("t", "x"), 0)
            yield
            os.remove(self.path("t", "x"))
            self.fifo("t/x")

        def fifo_then_and_now():
            os.remove(self.path("t", "x"))
            self.fifo("t/x")
            yield

        def dangling_then_and_now():
            os.remove(self.path("t", "x"))
            os.symlink("nowhere", self.path("t", "x"))
            yield

        x = self.p("t", "x")
        cases = [
            # name, options, POSIX only, the tree before and after the report, the findings
            ("-t: a file it could not read, now a FIFO", ["-t"], True, unreadable_then_fifo,
             (1, ["UNVERIFIED " + x + self.NO_LETTERS, summary(2, ok=1, unverified=1)])),
            ("-t: a FIFO then and now", ["-t"], False, fifo_then_and_now,
             (1, ["UNVERIFIED " + x + self.NO_LETTERS, summary(2, ok=1, unverified=1)])),
            ("-t: a dangling link then and now", ["-t"], True, dangling_then_and_now,
             (1, ["UNVERIFIED " + x + self.NO_LETTERS, summary(2, ok=1, unverified=1)])),
            ("full lines: a FIFO lettered S then and now", [], True, fifo_then_and_now,
             (0, [summary(2, ok=2)])),
            ("full lines: a file it could not read, now a FIFO", [], True, unreadable_then_fifo,
             (1, ["UNVERIFIED " + x + self.NO_DIGEST, summary(2, ok=1, unverified=1)])),
        ]
        for name, options, posix_only, tree, expected in cases:
            with self.subTest(name):
                if posix_only and windows:
                    continue
                shutil.rmtree(self.path("t"), ignore_errors=True)
                self.write("t/x", b"x")
                self.write("t/y", b"y")
                steps = tree()
                next(steps)
                report = self.make_report(*options) if not runner else "r.sha"
                if runner:
                    r = self.run_tool("-d", "t", "-s", report, *options, prefix=runner)
                    self.assertEqual(0, r.returncode, r.stderr)
                next(steps, None)
                disk = self.verify(report, prefix=runner)
                self.assertEqual(expected + ("",), disk)
                # An identical newer report of the same options: the same exit status.
                self.assertEqual(disk[0], self.against_fresh(report, *options, prefix=runner)[0])

    def test_single_file_reports_against_each_other(self):
        self.write("a.txt", b"content")
        self.write("b.txt", b"content")
        report = self.make_report(target="a.txt", name="a.sha")
        cases = [
            # name, the newer report's file and options, what happens before it, the findings
            ("identical", "a.txt", [], None, (0, [summary(1, ok=1)])),
            ("content changed", "a.txt", [], lambda: self.write("a.txt", b"changed"),
             (1, ["CHANGED a.txt", summary(1, changed=1)])),
            ("the same content under another name", "b.txt", [], None,
             (1, ["MOVED a.txt -> b.txt", summary(1, moved=1)])),
            ("a newer report of -i", "a.txt", ["-i"], None,
             (1, ["UNVERIFIED a.txt: the newer report holds no digest", summary(1, unverified=1)])),
        ]
        for name, newer, options, change, expected in cases:
            with self.subTest(name):
                self.write("a.txt", b"content")
                if change:
                    change()
                self.make_report(*options, target=newer, name="newer.sha")
                self.assertEqual(expected + ("",), self.verify("--against", "newer.sha", report))
                if newer == "a.txt" and not options:
                    self.assertEqual(expected[0], self.verify(report)[0])

    def test_start_folders_named_like_drives(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX names: a colon is no name character on Windows")
        self.write("C:x/s/f", b"f")
        self.write("C:/g", b"gg")
        for start, shown in [("C:x", "C:x"), ("C:/", "C:/"), ("C:", "C:")]:
            with self.subTest(start):
                report = self.make_report(target=start)
                self.assertIn(b"\r\n>" + shown.encode() + b"\r\n", self.read(report))
                intact = (0, [summary(1, ok=1)], "")
                self.assertEqual(intact, self.verify(report))
                self.assertEqual(intact, self.verify("--against", report, report))
                self.assertEqual(intact, self.against_fresh(report, target=start))

    def test_a_drive_root_of_a_windows_report(self):
        if self.verifier.emulator:
            self.skipTest("a report of D:\\ read natively")
        self.write("t/sub/f", b"f")
        self.write("t/g", b"gg")
        lines = self.read(self.make_report()).split(b"\r\n")
        for i, line in enumerate(lines):
            if line == b"SHA1 of folders: t":
                lines[i] = b"SHA1 of folders: D:\\"
            elif line.startswith(b">t"):
                lines[i] = b">D:" + line[2:].replace(b"/", b"\\")
        self.write("win.sha", b"\r\n".join(lines))
        self.assertIn(b"\r\n>D:\r\n", self.read("win.sha"))
        self.assertIn(b"\r\n>D:\\sub\r\n", self.read("win.sha"))
        self.assertEqual((0, [summary(2, ok=2)], ""), self.verify("--against", "win.sha", "win.sha"))
        self.assertEqual((0, [summary(2, ok=2)], ""), self.verify("--root", "t", "win.sha"))

    def test_a_drive_root_of_the_windows_build(self):
        if not self.verifier.is_windows or not self.verifier.emulator:
            self.skipTest("Windows build under Wine")
        link = wine_dosdevice("q:")
        if os.path.lexists(link):
            self.skipTest("drive Q: is taken in this prefix")
        self.write("root/sub/f", b"f")
        self.write("root/g", b"gg")
        os.symlink(self.path("root"), link)
        self.addCleanup(os.remove, link)
        r = self.run_tool("-d", "Q:\\", "-s", "q.sha")
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn(b"\r\n>Q:\r\n", self.read("q.sha"))
        intact = (0, [summary(2, ok=2)], "")
        self.assertEqual(intact, self.verify("q.sha"))
        self.assertEqual(intact, self.verify("--against", "q.sha", "q.sha"))
        if self.native is not None:
            # The same report read here: its drive root is known by its folder line.
            self.assertEqual(intact, self.verify("--against", "q.sha", "q.sha", target=self.native))
            self.assertEqual(intact, self.verify("--root", self.path("root"), "q.sha",
                                                 target=self.native))

    def test_start_folder_that_is_no_folder(self):
        self.write("t/a", b"a")
        report = self.make_report()
        self.write("afile", b"a file")
        missing = [("MISSING " + self.p("%s", "")), "MISSING " + self.p("%s", "a"),
                   summary(1, missing=1)]
        hint = "; if the tree moved, give its place with --root DIR"
        cases = [
            # name, --root or None, what stands at the start folder, the line on standard error
            ("--root at a file", "afile", None, "the start folder 'afile' is not a folder"),
            ("--root at nothing", "nothing", None, "the start folder 'nothing' does not exist"),
            ("the start folder replaced by a file", None, b"now a file",
             "the start folder 't' is not a folder" + hint),
        ]
        for name, root, replacement, err in cases:
            with self.subTest(name):
                if replacement is not None:
                    shutil.rmtree(self.path("t"))
                    self.write("t", replacement)
                args = ["--root", root, report] if root else [report]
                where = root or "t"
                self.assertEqual((1, [line.replace("%s", where) if "%s" in line else line
                                      for line in missing], "quorvel-verify: " + err + "\n"),
                                 self.verify(*args))

    def test_one_folder_reports_leave_sub_folder_sizes_out(self):
        self.write("t/sub/f", b"f")
        self.write("t/top", b"t")
        report = self.make_report("-b")
        before = os.stat(self.path("t", "sub")).st_size
        # Enough entries that the folder itself grows where its entry has a size of its own.
        for i in range(300):
            self.write("t/sub/a file with a long name to fill the folder %03d" % i, b"")
        if not self.verifier.is_windows:
            self.assertNotEqual(before, os.stat(self.path("t", "sub")).st_size)
        self.assertEqual((0, [summary(1, ok=1)], ""), self.verify(report))
        self.assertEqual(folders(2, ok=2), self.folders)
        self.assertEqual((0, [summary(1, ok=1)], ""), self.against_fresh(report, "-b"))


class BadReports(Scratch):
    """Reports that cannot be used: exit status 2, the line that is wrong, and no finding."""

    def setUp(self):
        super().setUp()
        self.write("t/sub/in.txt", b"in")
        self.write("t/a.txt", b"a")
        self.write("t/b.txt", b"b")
        self.good = self.read(self.make_report()).split(b"\r\n")
        # The lines: header, title, >t, sub, a.txt, b.txt, TOTAL, "", >t/sub, in.txt, TOTAL, "",
        # the summary from line 13.

    def check(self, name, lines, line_number, words):
        self.write("bad.sha", b"\r\n".join(lines))
        code, out, err = self.verify("bad.sha")
        self.assertEqual((2, []), (code, out), name)
        self.assertTrue(err.startswith("bad.sha:%d: " % line_number), (name, err))
        self.assertIn(words, err, name)

    def test_each_broken_shape(self):
        g = self.good

        def replace(index, text):
            return g[:index] + [text] + g[index + 1:]

        cases = [
            ("wrong header", replace(0, b"Generated by Something v1.0."), 1, "not a report"),
            ("empty file", [b""], 1, "not a report"),
            ("title missing", g[:1] + g[2:], 2, "title line"),
            ("folder line of another folder", replace(2, b">elsewhere"), 3, "title's folder"),
            ("size field badly grouped", replace(4, g[4][:20] + b"x" + g[4][21:]), 5, "size field"),
            ("digest field short", replace(4, g[4][:50] + b"0" * 39 + b" a.txt"), 5, "digest field"),
            ("date with slashes", replace(4, g[4][:32] + b"/" + g[4][33:]), 5, "date"),
            ("attribute letter out of place", replace(5, b"[D" + g[5][2:]), 6, "attribute"),
            ("TOTAL line blank", replace(6, b"TOTAL:"), 7, "fits no line shape"),
            ("empty line after TOTAL missing", g[:7] + g[8:], 8, "empty line after the TOTAL"),
            ("blocks out of order", replace(8, b">t/other"), 9, "out of order"),
            ("error line after entries", g[:6] + [b"Error opening file t/b.txt"] + g[6:], 7,
             "error line after"),
            ("Files count edited", [l.replace(b":               3", b":               4")
                                    if l.startswith(b"Files") else l for l in g], 14, "Files line"),
            ("truncated at a line end", g[:10] + [b""], 11, "truncated"),
            ("truncated inside a line", g[:9] + [g[9][:30]], 10, ""),
            ("summary cut", g[:-5] + [b""], len(g) - 4, "truncated"),
            ("last line end cut", g[:-1], len(g) - 1, "cut"),
            ("text after the end", g + [b""], len(g), "after the TOTAL ERRORS"),
            ("a NUL byte", replace(5, g[5] + b"\0"), 6, "NUL"),
        ]
        # Every summary line with its caption broken.
        for index in range(12, len(g) - 1):
            if g[index]:
                cases.append(("summary line %d broken" % (index + 1), replace(index, b"X" + g[index][1:]),
                              index + 1, ""))
        for name, lines, line_number, words in cases:
            with self.subTest(name):
                self.check(name, lines, line_number, words)

    def test_broken_single_file_reports(self):
        good = self.read(self.make_report(target="t/a.txt", name="one.sha")).split(b"\r\n")
        for name, lines, line_number in [("digest cut", good[:2] + [good[2][:39]], 3),
                                         ("digest missing", good[:2], 3),
                                         ("title missing", good[:1] + good[2:], 2),
                                         ("text after the digest", good + [b"more"], 4)]:
            with self.subTest(name):
                self.check(name, lines, line_number, "")

    def test_tools_own_error_lines_are_understood(self):
        if self.verifier.is_windows:
            self.skipTest("FIFOs and dangling links are POSIX")
        os.mkfifo(self.path("t", "fifo"))
        os.symlink("nowhere", self.path("t", "dangling"))
        report = self.make_report()
        text = self.read(report)
        self.assertIn(b"Error opening file t/fifo", text)
        # Still a FIFO and still a dangling link: the writer can never digest them, so the
        # tree is intact; a regular file in place of one is not.
        self.assertEqual((0, [summary(5, ok=5)], ""), self.verify(report))
        os.remove(self.path("t", "fifo"))
        self.write("t/fifo", b"")
        reason = ": the report holds no digest: the file could not be read when it was made"
        self.assertEqual((1, ["UNVERIFIED t/fifo" + reason, summary(5, ok=4, unverified=1)], ""),
                         self.verify(report))

    def test_command_line(self):
        report = self.make_report()
        for args, words in [([], "no report"), (["--bogus", report], "unknown option"),
                            (["--threads", "0", report], "--threads"),
                            (["--root", "t", "--against", report, report], "exclude"),
                            (["--codepage", "1252", "--against", report, report], "exclude"),
                            ([report, report], "only one report"), (["--codepage", "x", report], "code page"),
                            (["nothere.sha"], "cannot open")]:
            with self.subTest(args=args):
                code, lines, err = self.verify(*args)
                self.assertEqual((2, []), (code, lines))
                self.assertIn(words, err)
        code, lines, _ = self.verify("--help")
        self.assertEqual(0, code)
        self.assertTrue(lines[0].startswith("Usage: quorvel-verify"))


class Output(Scratch):
    """What the check prints for people and for scripts: names escaped so that every line is one
    line, free of control bytes and unambiguous; JSON; lists that sha1sum checks."""

    def posix_names(self):
        if self.verifier.is_windows:
            self.skipTest("POSIX names")

    def test_names_are_escaped_in_findings(self):
        self.posix_names()
        stamp = 1600000000
        self.write_tree({"t/esc": b"e", "t/q?": b"q", "t/n\nl": b"n", "t/back\\slash": b"b",
                         "t/x: y": b"", "t/m -> x": b"moved one", "t/m": b"moved two",
                         "t/c\u009bd": b"c1"}, stamp=stamp)
        report = self.make_report()
        self.write("t/esc\x1b[2K\rCheckec 0", b"forged")
        self.write("t/new\nline", b"lf")
        # Its content other: no file shown alike meets the line, which stays unverified.
        self.write("t/n\nl", b"N", stamp=stamp)
        self.write("t/q?", b"changed", stamp=stamp)
        self.write("t/back\\slash", b"changed", stamp=stamp)
        os.remove(self.path("t", "x: y"))
        os.mkfifo(self.path("t", "x: y"))
        # Two moves that would print alike with the arrow as it stands.
        os.rename(self.path("t", "m -> x"), self.path("t", "y"))
        os.rename(self.path("t", "m"), self.path("t", "x -> y"))
        os.remove(self.path("t", "c\u009bd"))
        code, lines, err = self.verify(report)
        self.maxDiff = None
        self.assertEqual((1, [
            "CHANGED t/back\\slash",
            "\\UNVERIFIED t/n\\?l: the report could not show its name exactly",
            "CHANGED t/q?",
            "\\UNREADABLE t/x:\\x20y: not a regular file",
            "\\MISSING t/c\\xc2\\x9bd",
            "\\MOVED t/m -> t/x -\\x3e y",
            "\\MOVED t/m -\\x3e x -> t/y",
            "\\NEW t/esc\\x1b[2K\\rCheckec 0",
            "\\NEW t/new\\nline",
            summary(8, ok=1, changed=2, missing=1, moved=2, new=2, unreadable=1, unverified=1),
        ], ""), (code, lines, err))
        # The same lines on a terminal: nothing reaches it raw.
        code, console, _ = self.verifier.run_on_terminal([report], cwd=self.dir)
        self.assertEqual(1, code)
        self.assertNotIn(b"\x1b", console)
        self.assertNotIn(b"\xc2\x9b", console)

    def found(self, stamp, size):
        return {"size": size, "date": time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(stamp))}

    def json_lines(self, *args, prefix=None):
        r = self.verifier.run(list(args), cwd=self.dir, prefix=prefix)
        text = r.stdout.decode("utf-8").replace("\r\n", "\n")
        return r.returncode, [json.loads(line) for line in text.splitlines()], r.stderr.decode()

    def test_json_for_every_finding(self):
        old, new = 1600000000, 1700000000
        self.write_tree({"t/keep": b"keep", "t/edit": b"aaaa", "t/gone": b"gone for good",
                         "t/from": b"moving", "t/sub/fifo": b"", "t/raw": b"r",
                         "t/rot": b"rot1", "t/sub/x": b"x"}, stamp=old)
        report = self.make_report()
        self.write("t/edit", b"bbbbb", stamp=new)
        self.write("t/rot", b"rot2", stamp=old)
        os.remove(self.path("t", "gone"))
        os.rename(self.path("t", "from"), self.path("t", "sub", "to"))
        self.write("t/added", b"added", stamp=new)
        os.makedirs(self.path("t", "empty"))
        os.remove(self.path("t", "sub", "fifo"))
        os.mkfifo(self.path("t", "sub", "fifo"))
        name = "t/caf\xe9" if not self.verifier.is_windows else None
        if name:
            with open(os.path.join(self.dir.encode(), name.encode("latin-1")), "wb") as f:
                f.write(b"cp")
            os.utime(os.path.join(self.dir.encode(), name.encode("latin-1")), (new, new))
        sep = self.verifier.sep.decode()

        def p(*names):
            return sep.join(names)

        expected = [
            {"status": "OK", "kind": "folder", "path": p("t", "")},
            {"status": "CHANGED", "kind": "file", "path": p("t", "edit"),
             "reported": self.found(old, 4), "found": self.found(new, 5)},
            {"status": "OK", "kind": "file", "path": p("t", "keep"),
             "reported": self.found(old, 4), "found": self.found(old, 4)},
            {"status": "OK", "kind": "file", "path": p("t", "raw"),
             "reported": self.found(old, 1), "found": self.found(old, 1)},
            {"status": "DAMAGED", "kind": "file", "path": p("t", "rot"),
             "reason": "content differs, size and date unchanged",
             "reported": self.found(old, 4), "found": self.found(old, 4)},
            {"status": "OK", "kind": "folder", "path": p("t", "sub", "")},
            {"status": "UNREADABLE", "kind": "file", "path": p("t", "sub", "fifo"),
             "reason": "not a regular file", "reported": self.found(old, 0)},
            {"status": "OK", "kind": "file", "path": p("t", "sub", "x"),
             "reported": self.found(old, 1), "found": self.found(old, 1)},
            {"status": "MOVED", "kind": "file", "path": p("t", "from"), "new_path": p("t", "sub", "to"),
             "reported": self.found(old, 6), "found": self.found(old, 6)},
            {"status": "MISSING", "kind": "file", "path": p("t", "gone"),
             "reported": self.found(old, 13)},
            {"status": "NEW", "kind": "file", "path": p("t", "added"), "found": self.found(new, 5)},
        ]
        if name:
            expected.append({"status": "NEW", "kind": "file", "path": "t/caf\\xe9",
                             "path_escaped": True, "found": self.found(new, 2)})
        expected.append({"status": "NEW", "kind": "folder", "path": p("t", "empty", "")})
        code, objects, err = self.json_lines("--all", "--format", "json", report)
        self.assertEqual((1, ""), (code, err))
        # The FIFO's line: what it found there is a FIFO's size and date, made just now.
        fifo = objects[6]
        fifo.pop("found", None)
        self.assertEqual(expected, objects[:-1])
        new_files = 2 if name else 1
        self.assertEqual({"files": {"checked": 8, "OK": 3, "CHANGED": 1, "DAMAGED": 1,
                                    "MISSING": 1,
                                    "NEW": new_files, "MOVED": 1, "UNREADABLE": 1, "UNVERIFIED": 0},
                          "folders": {"checked": 2, "OK": 2, "CHANGED": 0, "MISSING": 0, "NEW": 1,
                                      "UNREADABLE": 0, "UNVERIFIED": 0},
                          "release_0_9_partial": 0, "notes": [], "exit_status": 1}, objects[-1])
        # Without --all the OK lines go; --quiet leaves the summary; --status nothing at all.
        code, objects, _ = self.json_lines("--format", "json", report)
        for o in objects:
            if o.get("path") == fifo["path"]:
                o.pop("found", None)
        self.assertEqual((1, [o for o in expected if o["status"] != "OK"]), (code, objects[:-1]))
        code, objects, _ = self.json_lines("--format", "json", "--quiet", report)
        self.assertEqual((1, ["files", "folders", "release_0_9_partial", "notes", "exit_status"]),
                         (code, list(objects[0].keys())))
        self.assertEqual(1, len(objects))
        self.assertEqual((1, [], ""), self.json_lines("--format", "json", "--status", report))

    def test_json_of_an_intact_tree_and_of_what_cannot_be_proved(self):
        self.write_tree({"t/a": b"a", "t/b": b"bb"}, stamp=1600000000)
        report = self.make_report("-i")
        r = self.verifier.run(["--format", "json", report], cwd=self.dir, env={"TZ": "JST-9"})
        objects = [json.loads(line) for line in r.stdout.decode().splitlines()]
        reason = "the report holds no digest (-i); size matches, the date differs by +9:00"
        sep = self.verifier.sep.decode()
        self.assertEqual([{"status": "UNVERIFIED", "kind": "file", "path": "t" + sep + name,
                           "reason": reason, "reported": self.found(1600000000, size),
                           "found": self.found(1600000000 + 9 * 3600, size)}
                          for name, size in (("a", 1), ("b", 2))], objects[:-1])
        self.assertEqual((["dates differ by +9:00 throughout: the report was made in another time "
                           "zone"], 1), (objects[-1]["notes"], objects[-1]["exit_status"]))
        report = self.make_report(name="full.sha")
        code, objects, _ = self.json_lines("--format", "json", report)
        self.assertEqual((0, 0, 2), (code, objects[-1]["exit_status"], objects[-1]["files"]["OK"]))
        self.assertEqual(1, len(objects))

    def sha1sum_list(self, *args, cwd=None):
        r = self.verifier.run(["--sha1sum"] + list(args), cwd=cwd or self.dir)
        return r.returncode, r.stdout, r.stderr.decode().replace("\r\n", "\n")

    def sha1sum_check(self, listing, cwd):
        r = subprocess.run(["sha1sum", "-c", "--quiet", "-"], input=listing, cwd=cwd,
                           capture_output=True)
        return r.returncode, r.stdout.decode()

    def test_sha1sum_lists_what_sha1sum_checks(self):
        if self.verifier.emulator or shutil.which("sha1sum") is None:
            self.skipTest("native build with sha1sum")
        self.posix_names()
        self.write_tree({"t/a": b"a", "t/sub/b": b"b", "t/back\\slash": b"s",
                         "t/new\nline": b"n", "t/l55": b"l" * 55, "t/l54": b"l" * 54,
                         "t/sp ace/in": b"i"})
        os.mkfifo(self.path("t", "fifo"))
        # The report inside the tree, listed by its second run as it stood after the first.
        for _ in range(2):
            r = self.tool.run(["-d", ".", "-s", "r.sha"], cwd=self.path("t"))
            self.assertEqual(0, r.returncode, r.stderr)
        left = ("quorvel-verify: 1 file left out: the report holds no digest of them (forty f, or "
                "the dashes of -i)\n"
                "quorvel-verify: 1 file left out: at their sizes (modulo 64 from 55 to 63) the "
                "digest may be release 0.9's, which sha1sum cannot check\n"
                "quorvel-verify: 1 file left out: the report could not show their names exactly\n"
                "quorvel-verify: 1 file left out: the report itself and its timing log, which it "
                "lists as they stood before\n")
        code, listing, err = self.sha1sum_list("r.sha", cwd=self.path("t"))
        self.assertEqual((0, left), (code, err))
        digest = lambda data: __import__("hashlib").sha1(data).hexdigest().encode()
        self.assertEqual(b"".join([
            digest(b"a") + b"  a\n",
            b"\\" + digest(b"s") + b"  back\\\\slash\n",
            digest(b"l" * 54) + b"  l54\n",
            digest(b"i") + b"  sp ace/in\n",
            digest(b"b") + b"  sub/b\n"]), listing)
        self.assertEqual((0, ""), self.sha1sum_check(listing, self.path("t")))
        # Under --root the paths begin there, and the list is checked from anywhere.
        code, rooted, _ = self.sha1sum_list("--root", ".", "r.sha", cwd=self.path("t"))
        self.assertEqual(listing.replace(b"  ", b"  ./"), rooted)
        code, rooted, _ = self.sha1sum_list("--root", self.path("t"), "t/r.sha")
        self.assertEqual(0, code)
        self.assertEqual((0, ""), self.sha1sum_check(rooted, "/"))
        self.write("t/sub/b", b"damaged")
        code, out = self.sha1sum_check(listing, self.path("t"))
        self.assertEqual((1, "sub/b: FAILED\n"), (code, out))
        # A report without digests lists nothing.
        report = self.make_report("-i", name="i.sha")
        files = sum(len(names) for _, _, names in os.walk(self.path("t")))
        self.assertEqual((0, b"", "quorvel-verify: %d files left out: the report holds no digest of "
                                  "them (forty f, or the dashes of -i)\n" % files),
                         self.sha1sum_list(report))

    def test_sha1sum_of_a_single_file_and_what_it_refuses(self):
        self.write("one.bin", b"one")
        report = self.make_report(target="one.bin", name="one.sha")
        code, listing, err = self.sha1sum_list(report)
        self.assertEqual((0, __import__("hashlib").sha1(b"one").hexdigest().encode() +
                          b"  one.bin" + self.verifier.eol(b"\n"),
                          "quorvel-verify: 1 file listed without a size: where the report was made "
                          "with -o at a size whose remainder modulo 64 is 55 to 63, it holds "
                          "release 0.9's digest, which sha1sum reports as FAILED\n"),
                         (code, listing, err))
        for args in (["--against", report], ["--format", "json"], ["--all"], ["--threads", "2"]):
            with self.subTest(args=args):
                code, listing, err = self.sha1sum_list(*(args + [report]))
                self.assertEqual((2, b""), (code, listing))
                self.assertIn("--sha1sum prints the report's digests and checks nothing", err)


class Streams(Scratch):
    """Reports that come from a device or an endless pipe: proved as they come, never drained
    first."""

    def test_a_device_and_endless_pipes_end_at_their_first_wrong_line(self):
        if self.verifier.is_windows or self.verifier.emulator:
            self.skipTest("POSIX devices and pipes")
        self.write("t/a", b"a")
        good = self.read(self.make_report()).split(b"\r\n")
        header = ("not a report of this tool: the first line is not a header such as "
                  "'Generated by Quorvel v")
        cases = [
            # name, the bytes once, the bytes repeated without end, the error's start
            ("endless zeros", b"", b"\0" * 65536, "/dev/stdin:1: " + header),
            ("endless lines", b"", b"y\n" * 4096, "/dev/stdin:1: " + header),
            ("a report wrong at line 5, then endless", b"\r\n".join(good[:4] + [b"not a line"]),
             b"\r\nx" * 4096, "/dev/stdin:5: the line fits no line shape of a report"),
            ("an endless line after the header", good[0] + b"\r\n", b"z" * 65536,
             "/dev/stdin:2: a line of more than a megabyte: not a report"),
        ]
        for name, head, tail, error in cases:
            with self.subTest(name):
                p = self.verifier.popen(["/dev/stdin"], cwd=self.dir, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)

                def feed():
                    try:
                        p.stdin.write(head)
                        while True:
                            p.stdin.write(tail)
                    except (BrokenPipeError, OSError):
                        pass

                writer = threading.Thread(target=feed)
                writer.start()
                out, err = p.stdout.read(), p.stderr.read()
                p.wait(timeout=60)
                writer.join()
                for stream in (p.stdin, p.stdout, p.stderr):
                    try:
                        stream.close()
                    except OSError:
                        pass
                self.assertEqual((2, b""), (p.returncode, out))
                self.assertTrue(err.decode().startswith(error), err)
        r = self.verifier.run(["/dev/zero"], cwd=self.dir, timeout=60)
        self.assertEqual((2, b""), (r.returncode, r.stdout))
        self.assertTrue(r.stderr.decode().startswith("/dev/zero:1: " + header), r.stderr)


if __name__ == "__main__":
    main(checks_reports=True)
