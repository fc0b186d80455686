#!/usr/bin/env python3
"""The bash completion of both programs in a real bash: the candidates each function offers, and
whole command lines typed with TAB into an interactive bash on a pseudo-terminal.

    completion_test.py --completion DIR [-k pattern]...
"""
import argparse
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

COMPLETION = None  # the folder of the completion files

# Bash quotes the values for the script below; the function is the one `complete` registered.
CANDIDATES = r'''
source "$COMPLETION/quorvel"; source "$COMPLETION/quorvel-verify"
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
registered=$(complete -p "$1"); fn=${registered#*-F }; fn=${fn%% *}
"$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}"
'''

PROMPT = b"READY> "


class Completion(unittest.TestCase):
    def setUp(self):
        if shutil.which("bash") is None:
            self.skipTest("no bash")
        self.dir = tempfile.mkdtemp(prefix="quorvel-completion-")
        self.addCleanup(shutil.rmtree, self.dir)
        for folder in ("photos", "pics", "my folder"):
            os.mkdir(os.path.join(self.dir, folder))
        for name in ("photos.sha", "notes.txt", "-dash.sha"):
            open(os.path.join(self.dir, name), "w").close()

    def candidates(self, words):
        r = subprocess.run(["bash", "--norc", "--noprofile", "-c", CANDIDATES, "bash"] + words,
                           cwd=self.dir, capture_output=True, text=True,
                           env=dict(os.environ, COMPLETION=COMPLETION))
        self.assertEqual("", r.stderr)
        return sorted(line for line in r.stdout.splitlines() if line)

    def test_candidates(self):
        every_letter = ["-b", "-d", "-f", "-i", "-l", "-o", "-p", "-s", "-t", "-v", "-y"]
        every_long = ["--against", "--all", "--allow-new", "--allow-unlisted", "--codepage",
                      "--help", "--only", "--quiet", "--root", "--status", "--threads",
                      "--version"]
        cases = [
            ("quorvel: every option after a dash", ["quorvel", "-"], every_letter),
            ("quorvel: a lone argument is a file", ["quorvel", "n"], ["notes.txt"]),
            ("quorvel -d: folders only", ["quorvel", "-d", "p"], ["photos", "pics"]),
            ("quorvel -F: the letter counts in either case", ["quorvel", "-F", "ph"],
             ["photos", "photos.sha"]),
            ("quorvel -dir: only the letter after the dash counts",
             ["quorvel", "-dir", "p"], ["photos", "pics"]),
            ("quorvel -s: any file", ["quorvel", "-d", "pics", "-s", "ph"],
             ["photos", "photos.sha"]),
            ("quorvel -i: no value, options again", ["quorvel", "-d", "pics", "-i", "-"],
             every_letter),
            ("verify: every option", ["quorvel-verify", "--"], every_long),
            ("verify: options by prefix", ["quorvel-verify", "--a"],
             ["--against", "--all", "--allow-new", "--allow-unlisted"]),
            ("verify --only: any path", ["quorvel-verify", "--only", "ph"],
             ["photos", "photos.sha"]),
            ("verify: the report is any file", ["quorvel-verify", "--all", "ph"],
             ["photos", "photos.sha"]),
            ("verify --root: folders only", ["quorvel-verify", "--root", "p"], ["photos", "pics"]),
            ("verify --root=: folders after the equals sign", ["quorvel-verify", "--root", "=", "p"],
             ["photos", "pics"]),
            ("verify --root=: right after the equals sign", ["quorvel-verify", "--root", "="],
             ["my folder", "photos", "pics"]),
            ("verify --against: any file", ["quorvel-verify", "--against", "n"], ["notes.txt"]),
            ("verify --codepage: the ANSI code pages", ["quorvel-verify", "--codepage", "125"],
             ["125%d" % i for i in range(9)]),
            ("verify --threads: no guess", ["quorvel-verify", "--threads", ""], []),
            ("verify after --: names with a dash are reports", ["quorvel-verify", "--", "-"],
             ["-dash.sha"]),
        ]
        for name, words, expected in cases:
            with self.subTest(name):
                self.assertEqual(expected, self.candidates(words))

    def typed(self, keys):
        """The arguments a command line typed into an interactive bash, TAB included, ends up
        with: both programs are shadowed by functions that write their arguments down."""
        out = os.path.join(self.dir, "args.out")
        master, slave = pty.openpty()
        env = dict(os.environ, PS1=PROMPT.decode(), INPUTRC="/dev/null", HISTFILE="/dev/null",
                   TERM="dumb", OUT=out)
        p = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], cwd=self.dir, env=env,
                             stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        lines = [
            'source "%s/quorvel"; source "%s/quorvel-verify"' % (COMPLETION, COMPLETION),
            "quorvel() { printf '[%s]' \"$@\" > \"$OUT\"; }",
            "quorvel-verify() { printf '[%s]' \"$@\" > \"$OUT\"; }",
            keys, "exit"]
        console = b""
        try:
            for line in lines:
                # Each line once bash shows its prompt, so that readline reads the keys itself.
                while console.count(PROMPT) < lines.index(line) + 1:
                    piece = os.read(master, 4096)
                    self.assertTrue(piece, console)
                    console += piece
                os.write(master, line.encode() + b"\r")
            while True:
                try:
                    if not os.read(master, 4096):
                        break
                except OSError:  # bash, the terminal's last writer, is gone
                    break
        finally:
            os.close(master)
            p.wait(timeout=60)
        with open(out) as f:
            return f.read()

    def test_lines_typed_with_tab(self):
        cases = [
            ("an option completed with a space after it", "quorvel-verify --sta\tphotos.sha",
             "[--status][photos.sha]"),
            ("a folder after --root gets its slash", "quorvel-verify --root pi\t",
             "[--root][pics/]"),
            ("a folder after --root= gets its slash", "quorvel-verify --root=pi\t",
             "[--root=pics/]"),
            ("a name with a space is quoted", "quorvel-verify --root my\t photos.sha",
             "[--root][my folder/][photos.sha]"),
            ("quorvel -d takes the folder over the report beside it", "quorvel -d pho\t",
             "[-d][photos/]"),
            ("quorvel -s completes a file", "quorvel -d pics -s no\t",
             "[-d][pics][-s][notes.txt]"),
            ("a code page from the common prefix", "quorvel-verify --codepage 12\t2\tphotos.sha",
             "[--codepage][1252][photos.sha]"),
            ("a report named with a dash after --", "quorvel-verify -- -da\t",
             "[--][-dash.sha]"),
        ]
        for name, keys, expected in cases:
            with self.subTest(name):
                self.assertEqual(expected, self.typed(keys))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--completion", required=True)
    args, rest = parser.parse_known_args()
    COMPLETION = os.path.abspath(args.completion)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
