"""Shared pieces of the end-to-end suite: how to run the tool, the fixture tree, and the
report's own rules (size text, name order) written out independently of the tool."""
import collections
import os
import pty
import shutil
import stat
import subprocess
import tempfile
import unittest


class ScratchCase(unittest.TestCase):
    """Each test runs in a fresh folder of its own."""

    prefix = "quorvel-e2e-"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.prefix)
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data, stamp=None):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        if stamp is not None:
            os.utime(p, (stamp, stamp))
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class Target:
    """One build of the tool: the binary and, for a cross build, the emulator that runs it."""

    def __init__(self, binary, emulator=""):
        self.binary = binary
        self.emulator = emulator.split() if emulator else []
        self.is_windows = binary.lower().endswith(".exe")
        self.sep = b"\\" if self.is_windows else b"/"

    def run(self, args, cwd, prefix=None, timeout=300, env=None):
        # Wine reads Unix names as UTF-8 and keeps the local time of TZ.
        env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8" if self.is_windows else "C") | (env or {})
        return subprocess.run((prefix or []) + self.emulator + [self.binary] + args, cwd=cwd, env=env,
                              capture_output=True, timeout=timeout)

    def eol(self, text):
        """Console text in the platform's line-end convention."""
        return text.replace(b"\n", b"\r\n") if self.is_windows else text

    def attributes(self, name, st):
        """The eight attribute places of an entry line for a file or folder of this fixture."""
        is_dir = stat.S_ISDIR(st.st_mode)
        on = {"D": is_dir, "H": name.startswith(b"."), "R": not (st.st_mode & stat.S_IWUSR)}
        if self.is_windows:
            on["A"] = not is_dir  # the archive bit of every file Wine shows
        else:
            on["S"] = not (is_dir or stat.S_ISREG(st.st_mode))
        return "".join(letter if on.get(letter) else " " for letter in "ACDHORST")

    def folder_entry_size(self, st):
        """The size the enumeration gives a folder entry itself."""
        return 0 if self.is_windows else st.st_size

    def volume_errors(self):
        """Errors the volume query adds to a run over a relative path: none on either platform,
        since the volume is that of the path's full form."""
        return 0

    def unprivileged(self):
        """A command prefix that runs the tool without the right to bypass permissions."""
        if self.is_windows:
            return None
        if os.geteuid() != 0:
            return []
        if shutil.which("setpriv"):
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            if subprocess.run(prefix + ["true"], capture_output=True).returncode == 0:
                return prefix
        return None

    def run_on_terminal(self, args, cwd, env=None, timeout=120):
        """Runs the tool with a pseudo-terminal as its console: exit status, console text and
        standard error."""
        master, slave = pty.openpty()
        p = self.popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=slave,
                       stderr=subprocess.PIPE)
        os.close(slave)
        console = b""
        while True:
            try:
                piece = os.read(master, 65536)
            except OSError:  # the terminal's last writer is gone
                break
            if not piece:
                break
            console += piece
        os.close(master)
        _, err = p.communicate(timeout=timeout)
        return p.returncode, console, err

    def popen(self, args, cwd, prefix=None, env=None, **kw):
        """The tool started with the environment of run(), for tests that drive its streams."""
        env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8" if self.is_windows else "C") | (env or {})
        return subprocess.Popen((prefix or []) + self.emulator + [self.binary] + args, cwd=cwd,
                                env=env, **kw)


def format_size(value):
    text = "%15d" % value
    return " ".join(text[i:i + 3] for i in range(0, 15, 3))


DigestVector = collections.namedtuple("DigestVector", "name message sha1 legacy")


def digest_vectors():
    """The digest vectors shared with the unit tests (tests/data/digest_vectors.txt)."""
    def expand(spec):
        if spec == "-":
            return b""
        if spec.startswith("count:"):
            return bytes(i & 0xFF for i in range(int(spec[6:])))
        count, star, byte = spec.partition("*")
        if star and count.isdigit() and len(byte) == 1:
            return byte.encode() * int(count)
        return spec.encode()

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                        "digest_vectors.txt")
    out = []
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, spec, sha1, legacy = line.split()
                out.append(DigestVector(name, expand(spec), sha1, legacy))
    return out


def fold_key(name):
    return bytes(c + 0x20 if 0x41 <= c <= 0x5A else c for c in name)


def compare(a, b):
    fa, fb = fold_key(a), fold_key(b)
    return (fa > fb) - (fa < fb)


def exchange_sort(items, key):
    """The listing's order: an exchange sort whose pivot moves with every exchange."""
    s = list(items)

    def sort(lo, hi):
        while True:
            i, j, pivot_at_i = lo, hi, True
            while i != j:
                r = compare(key(s[i]), key(s[j]))
                if r > 0:
                    s[i], s[j] = s[j], s[i]
                    if pivot_at_i:
                        i += 1
                    else:
                        j -= 1
                    pivot_at_i = not pivot_at_i
                elif pivot_at_i:
                    j -= 1
                else:
                    i += 1
            if lo + 1 < i:
                sort(lo, i - 1)
            if j + 1 < hi:
                lo = j + 1
            else:
                return

    if len(s) > 1:
        sort(0, len(s) - 1)
    return s


def build_tree(root, posix_names=True):
    """A small tree with known bytes and times: "%", dot names, a read-only file, a chunked file,
    tails of 55 and more bytes, and with `posix_names` the names only POSIX can hold: case-only
    ties, bytes of 0x80 and above that are no UTF-8, a name of three dots."""
    files = {
        "Beta/x.txt": b"xx",
        "Beta/empty/": None,
        "alpha/deep/z": b"zzz",
        "alpha/deep/Z2": b"zz",
        "b.txt": b"bbbb",
        "B.TXT": b"B",
        "100% %s.txt": b"%",
        "...": b"dots",
        ".hidden": b"h",
        "caf\xe9-\xc9": b"caf",
        "readonly.txt": b"ro",
        "big.bin": bytes(range(256)) * 1200,
        "l55": b"a" * 55,
        "l127": b"q" * 127,
    }
    if not posix_names:
        for name in ("caf\xe9-\xc9", "B.TXT", "..."):
            del files[name]
    for name, data in files.items():
        path = os.path.join(os.fsencode(root), os.fsencode(name) if "\xe9" not in name
                            else name.encode("latin-1"))
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.chmod(os.path.join(root, "readonly.txt"), 0o444)
    # Fixed times, children before their folders.
    stamp = 1234567890
    for dirpath, dirnames, filenames in os.walk(os.fsencode(root), topdown=False):
        for n in filenames + dirnames:
            stamp += 3671
            os.utime(os.path.join(dirpath, n), (stamp, stamp))
    return root


def snapshot(root):
    """Every entry below `root`: its type and permission bits, with a file's bytes (its size only
    past 1 MiB), a link's target. Iterative, for trees deeper than Python's recursion limit."""
    out = {}
    pending = [b""]
    root = os.fsencode(root)
    while pending:
        rel = pending.pop()
        try:
            entries = list(os.scandir(os.path.join(root, rel) if rel else root))
        except OSError:
            continue  # a closed folder: its own entry above records it
        for e in entries:
            name = os.path.join(rel, e.name) if rel else e.name
            try:
                st = e.stat(follow_symlinks=False)
            except OSError:
                out[name] = None
                continue
            kind = stat.S_IFMT(st.st_mode)
            value = None
            if stat.S_ISLNK(st.st_mode):
                value = os.readlink(e.path)
            elif stat.S_ISREG(st.st_mode):
                value = st.st_size
                if st.st_size <= 1 << 20:
                    try:
                        with open(e.path, "rb") as f:
                            value = f.read()
                    except OSError:
                        pass
            elif stat.S_ISDIR(st.st_mode):
                pending.append(name)
            out[name] = (kind, stat.S_IMODE(st.st_mode), value)
    return out
