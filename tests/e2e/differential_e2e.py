#!/usr/bin/env python3
"""Differential test of quorvel-verify: random trees, a report, random changes and a fresh report;
the check must say intact exactly when both reports agree on everything the old one can prove.

    differential_e2e.py --binary build/quorvel --verify build/quorvel-verify
                        [--trials N] [--seed S] [--emulator E]

Trial i uses seed S+i; `--seed S --trials 1` replays the trial printed with seed S.
"""
import argparse
import collections
import difflib
import os
import re
import random
import shutil
import stat
import sys

from fixtures import Target, read_bytes, scratch_dir

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test
BASE_SEED = 41017
UNPRIVILEGED_ID = 65534

# Names chosen to trip up a reader that splits words or folds case: spaces at either end, dots,
# case-only twins and texts that look like other report lines.
FILE_NAMES = ["a.txt", "A.TXT", "b", "B", "with space.txt", " lead", "trail ", "x.y.z", ".hidden",
              "..dots", "end.", "[  D     ] x", "Error opening file x", "TOTAL: 5", "100% %s",
              "zz top.bin", "n1", "N1"]
FOLDER_NAMES = ["sub", "Sub", "my folder", "d.e", ".cfg", "zeta", "Alpha", "alpha 2"]
LINK_NAMES = ["link", "up", "to sib", "Link.d", " l "]
# Names a report can only show with '?' for their line breaks: the first two show alike, and so
# do the next two.
LINE_BREAK_NAMES = ["a\nb", "a\rb", "two\n\r", "two\r\n", "\nhead"]
VOLUME_CAPTIONS = (b"Label ", b"Number ", b"ComponLen ", b"SysFlag ", b"System ", b"Total space ",
                   b"Free space ", b"Available To User")


class Trial:
    """One tree under `<scratch>/t`, what was done to it, and the folders closed to the check."""

    def __init__(self, seed, scratch):
        self.seed = seed
        self.rng = random.Random(seed)
        self.scratch = scratch
        self.root = os.path.join(scratch, "t")
        self.pool = []        # contents given out so far, for duplicates
        self.copies = []      # (folder, its identical sibling copy), relative to the scratch
        self.closed = []      # folders made unlistable
        self.features = []    # what the tree holds beyond plain folders and files
        self.changes = []     # (category, description)

    def path(self, rel):
        return os.path.join(self.scratch, rel)

    # The tree.

    def content(self):
        rng = self.rng
        pick = rng.random()
        if pick < 0.15:
            return b""
        if pick < 0.35 and self.pool:
            return rng.choice(self.pool)
        if pick < 0.6:  # tails of 55 to 63 bytes, where the legacy digest differs
            size = 64 * rng.randint(0, 3) + rng.randint(55, 63)
        else:
            size = rng.randint(1, 300)
        data = rng.randbytes(size)
        self.pool.append(data)
        return data

    def write(self, rel, data):
        with open(self.path(rel), "wb") as f:
            f.write(data)

    def build(self):
        rng = self.rng
        os.mkdir(self.root)
        pending, folders = [("t", 0)], []
        while pending:
            rel, depth = pending.pop(0)
            folders.append(rel)
            if depth < 3 and len(folders) + len(pending) < 8:
                for name in rng.sample(FOLDER_NAMES, rng.choice([0, 1, 1, 2, 3])):
                    os.mkdir(self.path(rel + "/" + name))
                    pending.append((rel + "/" + name, depth + 1))
            for name in rng.sample(FILE_NAMES, rng.randint(0, 6)):
                self.write(rel + "/" + name, self.content())
        leaves = [f for f in folders if f != "t" and not self.sub_folders(f)]
        if leaves and rng.random() < 0.4:
            leaf = rng.choice(leaves)
            shutil.copytree(self.path(leaf), self.path(leaf + "~2"), symlinks=True)
            self.copies.append((leaf, leaf + "~2"))
            self.features.append("tree: identical sibling folders")
        # Links go below the top folder only: ".." of the top folder leaves the tree.
        inner = [f for f in folders if f != "t"]
        if inner and rng.random() < 0.2:
            self.add_link(rng.choice(inner), "..")
            self.features.append("tree: up link")
        siblings = [f for f in inner if self.siblings(f)]
        if siblings and rng.random() < 0.2:
            f = rng.choice(siblings)
            self.add_link(f, "../" + os.path.basename(rng.choice(self.siblings(f))))
            self.features.append("tree: sibling link")
        if rng.random() < 0.2:
            self.add_link(rng.choice(folders), "nowhere")
            self.features.append("tree: dangling link")
        if rng.random() < 0.3:
            self.add_folder_links()
        if rng.random() < 0.3:
            self.add_line_break_names()

    def add_folder_links(self):
        """Links to folders anywhere in the tree, before or after them in the walk's order: the
        report lists each folder once and says "Error listing dir" where it meets it again."""
        folders = self.folders()
        for _ in range(self.rng.choice([1, 1, 2])):
            folder, target = self.rng.choice(folders), self.rng.choice(folders)
            self.add_link(folder, os.path.relpath(self.path(target), self.path(folder)))
        self.features.append("tree: folder links inside the tree")

    def add_line_break_names(self):
        """Files whose names hold line breaks, some of them shown alike in a report."""
        folders = self.folders()
        for folder in self.rng.sample(folders, min(len(folders), self.rng.choice([1, 1, 2]))):
            for name in self.rng.sample(LINE_BREAK_NAMES, self.rng.randint(1, 3)):
                if not os.path.lexists(self.path(folder + "/" + name)):
                    self.write(folder + "/" + name, self.content())
        self.features.append("tree: names with line breaks")

    def add_link(self, folder, target):
        name = self.free_name(folder, LINK_NAMES)
        os.symlink(target, self.path(folder + "/" + name))
        return folder + "/" + name

    # What the tree holds now, listed in a fixed order so that a seed replays.

    def entries(self, folder):
        return sorted(os.listdir(self.path(folder)))

    def sub_folders(self, folder):
        return [folder + "/" + n for n in self.entries(folder)
                if os.path.isdir(self.path(folder + "/" + n))
                and not os.path.islink(self.path(folder + "/" + n))
                and folder + "/" + n not in self.closed]

    def siblings(self, folder):
        parent = os.path.dirname(folder)
        return [f for f in self.sub_folders(parent) if f != folder] if parent else []

    def folders(self):
        out, pending = [], ["t"]
        while pending:
            f = pending.pop(0)
            out.append(f)
            pending.extend(self.sub_folders(f))
        return out

    def files(self):
        return [f + "/" + n for f in self.folders() for n in self.entries(f)
                if stat.S_ISREG(os.lstat(self.path(f + "/" + n)).st_mode)]

    def free_name(self, folder, names):
        taken = set(os.listdir(self.path(folder)))
        free = [n for n in names if n not in taken]
        return self.rng.choice(free) if free else "extra %d" % len(taken)

    # The changes: each returns a description, or None where the tree offers it no place.

    def content_same_size(self):
        files = [f for f in self.files() if os.path.getsize(self.path(f)) > 0]
        if not files:
            return None
        f = self.rng.choice(files)
        st = os.stat(self.path(f))
        data = bytearray(read_bytes(self.path(f)))
        data[self.rng.randrange(len(data))] ^= self.rng.randint(1, 255)
        self.write(f, bytes(data))
        # The old time back: only the bytes tell.
        os.utime(self.path(f), ns=(st.st_atime_ns, st.st_mtime_ns))
        return "one byte of %r changed, date kept" % f

    def content_other_size(self):
        files = self.files()
        if not files:
            return None
        f = self.rng.choice(files)
        old = os.path.getsize(self.path(f))
        size = self.rng.choice([s for s in (0, old + 1, max(old - 1, 0), 64 * 2 + 57, 100) if s != old])
        self.write(f, self.rng.randbytes(size))
        return "%r rewritten with %d bytes (was %d)" % (f, size, old)

    def delete_file(self):
        files = self.files()
        if not files:
            return None
        f = self.rng.choice(files)
        os.remove(self.path(f))
        return "%r deleted" % f

    def add_file(self):
        folder = self.rng.choice(self.folders())
        f = folder + "/" + self.free_name(folder, FILE_NAMES)
        self.write(f, self.content())
        return "%r added" % f

    def rename_file(self):
        files = self.files()
        if not files:
            return None
        f = self.rng.choice(files)
        folder, name = os.path.split(f)
        twin = name.swapcase()
        new = twin if twin != name and not os.path.lexists(self.path(folder + "/" + twin)) \
            else self.free_name(folder, FILE_NAMES)
        os.rename(self.path(f), self.path(folder + "/" + new))
        return "%r renamed to %r" % (f, new)

    def move_file(self):
        files, folders = self.files(), self.folders()
        if not files or len(folders) < 2:
            return None
        f = self.rng.choice(files)
        folder = self.rng.choice([d for d in folders if d != os.path.dirname(f)])
        name = os.path.basename(f)
        if os.path.lexists(self.path(folder + "/" + name)):
            name = self.free_name(folder, FILE_NAMES)
        os.rename(self.path(f), self.path(folder + "/" + name))
        return "%r moved to %r" % (f, folder + "/" + name)

    def add_empty_folder(self):
        folder = self.rng.choice(self.folders())
        new = folder + "/" + self.free_name(folder, FOLDER_NAMES)
        os.mkdir(self.path(new))
        return "empty folder %r added" % new

    def empty_folders(self):
        return [f for f in self.folders() if f != "t" and not os.listdir(self.path(f))]

    def remove_empty_folder(self):
        empty = self.empty_folders()
        if not empty:
            return None
        f = self.rng.choice(empty)
        os.rmdir(self.path(f))
        return "empty folder %r removed" % f

    def rename_empty_folder(self):
        empty = self.empty_folders()
        if not empty:
            return None
        f = self.rng.choice(empty)
        parent = os.path.dirname(f)
        new = parent + "/" + self.free_name(parent, FOLDER_NAMES)
        os.rename(self.path(f), self.path(new))
        return "empty folder %r renamed to %r" % (f, new)

    def link_to_sibling(self):
        folders = [f for f in self.folders() if self.siblings(f)]
        if not folders:
            return None
        f = self.rng.choice(folders)
        target = "../" + os.path.basename(self.rng.choice(self.siblings(f)))
        return "link %r -> %r added" % (self.add_link(f, target), target)

    def link_up(self):
        folders = [f for f in self.folders() if f != "t"]
        if not folders:
            return None
        f = self.rng.choice(folders)
        return "link %r -> '..' added" % self.add_link(f, "..")

    def link_to_listed(self):
        folders = self.folders()
        f, target = self.rng.choice(folders), self.rng.choice(folders)
        relative = os.path.relpath(self.path(target), self.path(f))
        return "link %r -> %r added" % (self.add_link(f, relative), relative)

    def replace_by_link(self):
        real = set(self.folders())
        pairs = [(a, b) for a, b in self.copies
                 if a in real and b in real and same_tree(self.path(a), self.path(b))]
        if not pairs:
            return None
        folder, copy = self.rng.choice(pairs)
        if self.rng.random() < 0.5:
            folder, copy = copy, folder
        shutil.rmtree(self.path(folder))
        os.symlink(os.path.basename(copy), self.path(folder))
        return "folder %r replaced by a link to its identical copy %r" % (folder, copy)

    def add_unlistable_folder(self):
        folder = self.rng.choice(self.folders())
        new = folder + "/" + self.free_name(folder, FOLDER_NAMES)
        os.mkdir(self.path(new))
        self.write(new + "/inside", self.content())
        os.chmod(self.path(new), 0)
        self.closed.append(new)
        return "folder %r (one file) added, closed to the check (mode 000)" % new

    # Entries the writer cannot read: forty f in the report, which proves nothing of a regular
    # file, and folders whose names can be listed but that cannot be searched.

    def unsearchable(self):
        """Folders that can be listed but not searched (moved or renamed ones too)."""
        return [f for f in self.folders() if not os.stat(self.path(f)).st_mode & stat.S_IXUSR]

    def readable_folders(self):
        return [f for f in self.folders() if os.stat(self.path(f)).st_mode & stat.S_IXUSR]

    def close_search(self):
        folders = self.readable_folders()
        if not folders:
            return None
        f = self.rng.choice(folders)
        os.chmod(self.path(f), 0o444)
        return "folder %r made unsearchable (mode r--r--r--)" % f

    def open_search(self):
        folders = self.unsearchable()
        if not folders:
            return None
        f = self.rng.choice(folders)
        os.chmod(self.path(f), 0o755)
        return "folder %r made searchable again" % f

    def make_unreadable(self):
        files = [f for f in self.files() if os.stat(self.path(f)).st_mode & 0o444]
        if not files:
            return None
        f = self.rng.choice(files)
        os.chmod(self.path(f), 0)
        return "%r made unreadable (mode 000)" % f

    def file_to_fifo(self):
        files = self.files()
        if not files:
            return None
        f = self.rng.choice(files)
        os.remove(self.path(f))
        os.mkfifo(self.path(f))
        return "%r replaced by a FIFO" % f

    def fifo_to_file(self):
        fifos = self.fifos()
        if not fifos:
            return None
        f = self.rng.choice(fifos)
        os.remove(self.path(f))
        data = b"" if self.rng.random() < 0.5 else self.content()
        self.write(f, data)
        return "FIFO %r replaced by a file of %d bytes" % (f, len(data))

    def fifos(self):
        return [f + "/" + n for f in self.folders() for n in self.entries(f)
                if stat.S_ISFIFO(os.lstat(self.path(f + "/" + n)).st_mode)]

    def add_unread_kinds(self):
        """Beside the plain tree: an unsearchable folder, an unreadable file, a FIFO."""
        rng = self.rng
        if rng.random() < 0.15:
            folder = rng.choice(self.folders())
            f = folder + "/" + self.free_name(folder, FILE_NAMES)
            self.write(f, self.content())
            os.chmod(self.path(f), 0)
            self.features.append("tree: unreadable file")
        if rng.random() < 0.15:
            folder = rng.choice(self.folders())
            os.mkfifo(self.path(folder + "/" + self.free_name(folder, FILE_NAMES)))
            self.features.append("tree: FIFO")
        if rng.random() < 0.2 and self.close_search() is not None:
            self.features.append("tree: unsearchable folder")

    def change_date(self):
        entries = self.files() + self.folders()
        f = self.rng.choice(entries)
        stamp = self.rng.randint(1000000000, 1700000000)
        os.utime(self.path(f), (stamp, stamp))
        return "date of %r set to %d" % (f, stamp)

    def change_attributes(self):
        files = [f for f in self.files() if os.stat(self.path(f)).st_mode & 0o222]
        if not files:
            return None
        f = self.rng.choice(files)
        os.chmod(self.path(f), os.stat(self.path(f)).st_mode & ~0o222)
        return "%r made read-only (chmod a-w)" % f

    CHANGES = ["content_same_size", "content_other_size", "delete_file", "add_file",
               "rename_file", "move_file", "add_empty_folder", "remove_empty_folder",
               "rename_empty_folder", "link_to_sibling", "link_up", "link_to_listed",
               "replace_by_link", "add_unlistable_folder", "change_date", "change_attributes",
               "close_search", "open_search", "make_unreadable", "file_to_fifo", "fifo_to_file"]

    def rename_shown_alike(self):
        """A name with line breaks renamed to another that a report shows alike."""
        pairs = {"a\nb": "a\rb", "a\rb": "a\nb", "two\n\r": "two\r\n", "two\r\n": "two\n\r"}
        files = [f for f in self.files() if os.path.basename(f) in pairs
                 and not os.path.lexists(self.path(os.path.dirname(f) + "/" + pairs[os.path.basename(f)]))]
        if not files:
            return None
        f = self.rng.choice(files)
        new = os.path.dirname(f) + "/" + pairs[os.path.basename(f)]
        os.rename(self.path(f), self.path(new))
        return "%r renamed to %r, shown alike" % (f, new)

    CHANGES = CHANGES + ["rename_shown_alike"]

    def change(self):
        count = self.rng.choice([0, 1, 1, 1, 2, 2, 3])
        while len(self.changes) < count:
            # A folder with an identical copy is rare; when there is one, it is often replaced.
            category = self.rng.choices(self.CHANGES, [3 if c == "replace_by_link" else 1
                                                       for c in self.CHANGES])[0]
            done = getattr(self, category)()
            if done is not None:
                self.changes.append((category, done))

    def reopen(self):
        for f in self.closed + self.unsearchable():
            if os.path.lexists(self.path(f)):
                os.chmod(self.path(f), 0o755)


def same_tree(a, b):
    """Both folders hold the same names with the same bytes."""
    names = sorted(os.listdir(a))
    if names != sorted(os.listdir(b)):
        return False
    for n in names:
        pa, pb = os.path.join(a, n), os.path.join(b, n)
        if os.path.islink(pa) or os.path.islink(pb):
            if not (os.path.islink(pa) and os.path.islink(pb) and os.readlink(pa) == os.readlink(pb)):
                return False
        elif os.path.isdir(pa):
            if not (os.path.isdir(pb) and same_tree(pa, pb)):
                return False
        elif not (stat.S_ISREG(os.stat(pa).st_mode) and stat.S_ISREG(os.stat(pb).st_mode)):
            if stat.S_IFMT(os.stat(pa).st_mode) != stat.S_IFMT(os.stat(pb).st_mode):
                return False
        elif read_bytes(pa) != read_bytes(pb):
            return False
    return True


def names_shown_alike_last(lines):
    """Each block with the lines of names it shows with '?' (entry and error lines) sorted at its
    end: which of the names shown alike holds which content is what a check cannot prove."""
    out, alike = [], []
    for line in lines + [b""]:
        if line == b"" or line.startswith(b">"):
            out += sorted(alike)
            alike = []
        if b"?" in line and not line.startswith(b">"):
            alike.append(line)
        else:
            out.append(line)
    return out[:-1]


def normalise(report, no_recursion):
    """The report's lines less what a second run may change without the tree having changed:
    header, volume lines, the time worked, and in entry lines attributes, date and time (a
    report of -b also the size of sub-folder entries, which is the folder entry's own); the
    names it shows with '?' as a check proves them, only as shown."""
    return names_shown_alike_last(normalised_lines(report, no_recursion))


def normalised_lines(report, no_recursion):
    out, summary = [], False
    for number, line in enumerate(report.split(b"\r\n")):
        if number == 0:
            continue
        summary = summary or line.startswith(b"Total size:")
        if summary and (line.startswith(b"Worked in ") or line.startswith(VOLUME_CAPTIONS)):
            continue
        if not summary and line[:1] == b"[" and line[9:10] == b"]":
            folder = line[3:4] == b"D"
            # S stays: forty f under it says what was never a regular file (see failed_line_proves).
            line = b" " * 7 + line[7:8] + b" " * 2 + line[10:30] + b" " * 19 + line[49:]
            if no_recursion and folder:
                line = line[:10] + b" " * 19 + line[29:]
        out.append(line)
    return out


def proves_everything(report, options, scratch):
    """Whether the report holds a usable digest of every file and a listing of every folder it
    names, by its own lines; read right after the report was made, while its tree is as it saw
    it (to tell where its links lead)."""
    # Without digests nothing is proved, unless there is no file to prove (an -i report of
    # folders alone reads the same as any other).
    if "-i" in options and not re.search(rb"\r\nFiles +: +0\r\n", report):
        return False
    met, again = set(), False  # the folders the walk met, where every link leads
    for line in report.split(b"\r\n"):
        if line.startswith(b">"):
            folder = os.path.realpath(os.path.join(os.fsencode(scratch), line[1:]))
            again = folder in met
            met.add(folder)
        if line.startswith(b"Error listing dir"):
            # A folder met again through a link is proved where it was listed.
            if again:
                continue
            return False
        if line.startswith(b"Total size:"):
            break
        if b"?" in line and not shown_alike_provable(line):
            return False
        if not failed_line_proves(line):
            return False
    return True


FORTY_F = b"f" * 40


def failed_line_proves(line):
    """False for an entry line of forty f that proves nothing: one without attribute letters
    (-t), which may be a regular file the writer could not read as well as a FIFO, or one whose
    letters do not say S (a regular file it could not open or read). Any other line proves what
    it says."""
    if line[:1] == b"[" and line[9:10] == b"]":
        return line[50:90] != FORTY_F or line[7:8] == b"S"
    return not (line[:40] == FORTY_F and line[40:41] == b" ")


def shown_alike_provable(line):
    """Whether a line that shows a name with '?' can be proved: a file's, with a digest."""
    if line[:1] == b"[" and line[9:10] == b"]":
        return line[3:4] != b"D" and re.fullmatch(rb"[0-9a-f]{40}", line[50:90]) is not None
    if re.match(rb"[0-9a-f]{40} ", line):
        return re.fullmatch(rb"[0-9a-f]{40}", line[:40]) is not None and line[:40] != b"f" * 40
    # Error lines, and the lines of -t -i (which prove nothing anyway).
    return not re.match(rb"(-{40}|  |<>)", line)


def pick_options(rng):
    options = [o for o, chance in (("-b", 0.35), ("-t", 0.35), ("-o", 0.35), ("-i", 0.1))
               if rng.random() < chance]
    rng.shuffle(options)
    return options


def run_trial(seed, tool, verify, prefix):
    """Runs one trial: its expected exit status, its tags (changes, tree, options) and, when it
    went wrong, its account and the kinds of wrong."""
    scratch = scratch_dir("quorvel-diff-")
    if prefix:
        os.chown(scratch, UNPRIVILEGED_ID, UNPRIVILEGED_ID)
    trial = Trial(seed, scratch)
    try:
        trial.build()
        trial.add_unread_kinds()
        options = pick_options(trial.rng)
        made = tool.run(["-d", "t", "-s", "r.sha"] + options, cwd=scratch, prefix=prefix, timeout=60)
        old = read_bytes(os.path.join(scratch, "r.sha")) if made.returncode == 0 else b""
        proves = proves_everything(old, options, scratch)
        trial.change()
        fresh_run = tool.run(["-d", "t", "-s", "fresh.sha"] + options, cwd=scratch, prefix=prefix,
                             timeout=60)
        fresh = read_bytes(os.path.join(scratch, "fresh.sha")) if fresh_run.returncode == 0 else b""
        disk = verify.run(["r.sha"], cwd=scratch, prefix=prefix, timeout=60)
        against = verify.run(["--against", "fresh.sha", "r.sha"], cwd=scratch, prefix=prefix,
                             timeout=60)
    finally:
        trial.reopen()
        shutil.rmtree(scratch, ignore_errors=True)

    a, b = normalise(old, "-b" in options), normalise(fresh, "-b" in options)
    expected = 0 if a == b and proves else 1
    problems = []  # (kind, what happened)
    if made.returncode != 0 or fresh_run.returncode != 0:
        problems.append(("quorvel failed", "quorvel failed: %r %r" % (made.stderr, fresh_run.stderr)))
    # Case twins the newer report lists in the other order (their order follows the folder's
    # own listing, which a change can turn) stop --against, as it says; the check on disk stands.
    twins_turned = (against.returncode == 2 and
                    b"stand in the other order than in the report" in against.stderr)
    if disk.returncode == 2 or (against.returncode == 2 and not twins_turned):
        problems.append(("exit status 2", "exit status 2"))
    elif disk.returncode != expected:
        problems.append(("check on disk exits %d, expected %d" % (disk.returncode, expected),) * 2)
    # Forty f without letters proves nothing on either side: the same walk, the same status.
    against_expected = disk.returncode
    # Nor can two reports tell a folder met again through a link from one that could not be
    # listed.
    if re.search(rb"\r\nError listing dir:", old):
        against_expected = 1
    if against.returncode != against_expected and not twins_turned:
        problems.append(("--against differs from the check on disk", "--against exits %d, check "
                         "on disk %d" % (against.returncode, disk.returncode)))
    tags = [c for c, _ in trial.changes] or ["no change"]
    if twins_turned:
        tags.append("--against refused: case twins in the other order")
    tags += trial.features + ["option " + o for o in options]
    if not problems:
        return expected, tags, None

    text = ["=== wrong trial, seed %d (replay: --seed %d --trials 1)" % (seed, seed),
            "options: %s" % (" ".join(options) or "(none)"),
            ", ".join(trial.features) or "tree: plain",
            "old report proves everything: %s; normalised reports %s"
            % (proves, "equal" if a == b else "differ"),
            "changes:"] + ["  %s: %s" % c for c in trial.changes or [("none", "tree left as it was")]]
    text += [what for _, what in problems]
    text.append("normalised reports, r.sha -> fresh.sha:")
    text += ["  " + line for line in difflib.unified_diff(
        [l.decode("latin-1") for l in a], [l.decode("latin-1") for l in b], "r.sha", "fresh.sha",
        lineterm="", n=1)]
    for title, r in (("quorvel-verify r.sha", disk),
                     ("quorvel-verify --against fresh.sha r.sha", against)):
        text.append("%s: exit %d" % (title, r.returncode))
        text += ["  " + l for l in (r.stdout + r.stderr).decode("latin-1").splitlines()]
    return expected, tags, ("\n".join(text), [kind for kind, _ in problems])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--verify", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--trials", type=int, default=300)
    parser.add_argument("--seed", type=int, default=BASE_SEED)
    args = parser.parse_args()
    tool = Target(os.path.abspath(args.binary), args.emulator)
    verify = Target(os.path.abspath(args.verify), args.emulator)
    if tool.is_windows or verify.is_windows or tool.emulator:
        print("SKIPPED: the differential test runs native builds only (links and POSIX modes)")
        return SKIPPED
    prefix = tool.unprivileged()
    if prefix is None:
        print("SKIPPED: running as root and cannot drop to uid %d with setpriv" % UNPRIVILEGED_ID)
        return SKIPPED
    os.umask(0o022)

    wrong, trials = [], collections.Counter()
    expected_intact = 0
    wrong_by_tag = collections.Counter()
    for seed in range(args.seed, args.seed + args.trials):
        try:
            expected, tags, failure = run_trial(seed, tool, verify, prefix)
        except Exception as e:  # a hung or broken run must not hide the other trials
            expected, tags = None, ["harness error"]
            failure = ("=== wrong trial, seed %d: %s: %s" % (seed, type(e).__name__, e), [])
        expected_intact += expected == 0
        trials.update(set(tags))
        if failure is not None:
            print(failure[0], flush=True)
            wrong.append((seed, set(tags) | set(failure[1])))
            wrong_by_tag.update(set(tags) | set(failure[1]))
    print("%d trials from seed %d (%d expected intact), %d wrong"
          % (args.trials, args.seed, expected_intact, len(wrong)))
    turned = trials["--against refused: case twins in the other order"]
    if turned:
        print("  --against refused %d trials whose case twins the fresh report lists the other way "
              "round (the check on disk was scored)" % turned)
    for tag, count in sorted(wrong_by_tag.items(), key=lambda item: -item[1]):
        first = next(s for s, tags in wrong if tag in tags)
        total = " of %d" % trials[tag] if tag in trials else ""
        print("  %-44s %4d%s wrong, first seed %d" % (tag, count, total, first))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
