#!/usr/bin/env python3
"""The manual pages render without a warning and say what the README and the programs say: the
same options with the same words, the same environment, each page pointing to the other.

    man_pages_test.py --source DIR --man BUILD/man --verify build/quorvel-verify [-k pattern]...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

SOURCE = None   # the source tree
MAN = None      # the configured pages
VERIFY = None   # quorvel-verify, for its --help text

# Macros whose arguments alternate fonts and are joined without spaces.
ALTERNATING = {".BR", ".RB", ".IR", ".RI", ".BI", ".IB"}


def plain(line):
    """A line of man source as it reads: macros applied, font escapes and hyphen escapes gone."""
    if line.startswith("."):
        macro, _, rest = line.partition(" ")
        words = [quoted or bare for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', rest)]
        line = ("" if macro in ALTERNATING else " ").join(words)
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").strip()


def sections(page):
    """{section name: [source lines]} of a page."""
    out, current = {}, None
    with open(page, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(".SH "):
                current = out.setdefault(line[4:].strip('"'), [])
            elif current is not None and not line.startswith('.\\"'):
                current.append(line)
    return out


def tagged(lines):
    """{tag: text} of the .TP paragraphs among `lines`, each text as one line."""
    out, tag, text = {}, None, None
    for line in lines + [".PP"]:
        if line in (".TP", ".PP") or line.startswith(".SH"):
            if tag is not None:
                out[tag] = " ".join(text)
            tag = text = None
            if line == ".TP":
                text = []
        elif text is not None and tag is None:
            tag = plain(line)
        elif text is not None:
            text.append(plain(line))
    return out


def readme_section(title):
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## " + title)
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else None]


def first_code_block(text):
    return text.split("```", 2)[1].split("\n", 1)[1]


def verify_synopsis_options(text):
    """Each option of a synopsis with its value's name: '--root DIR', '--all'."""
    return set(re.findall(r"--[a-z0-9-]+(?: [A-Z]+)?", text))


class OptionTables(unittest.TestCase):
    maxDiff = None

    def test_quorvel_modes_and_options_are_the_readmes_word_for_word(self):
        readme = readme_section("Command line")
        expected = {}
        for line in first_code_block(readme).splitlines():
            usage, effect = re.split(r"\s{2,}", line, maxsplit=1)
            expected[usage.replace("quorvel ", "", 1).replace(" [options]", "")] = effect
        for tag, effect in re.findall(r"^\| `(.+?)` \| (.+) \|$", readme, re.M):
            # Code spans are the README's bold: the words are what must agree.
            expected[tag] = effect.replace("`", "")
        page = sections(os.path.join(MAN, "quorvel.1"))
        found = tagged(page["MODES"]) | tagged(page["OPTIONS"])
        self.assertEqual(expected, found)

    def test_quorvel_verify_options_are_those_of_its_help_and_the_readme(self):
        help_text = subprocess.run([VERIFY, "--help"], capture_output=True, check=True,
                                   text=True).stdout
        helped = dict(re.findall(r"^  (--[a-z0-9-]+(?: [A-Z]+)?)\s{2,}(.*)$", help_text, re.M))
        page = sections(os.path.join(MAN, "quorvel-verify.1"))
        found = tagged(page["OPTIONS"])
        self.assertEqual(sorted(helped), sorted(found))
        readme = first_code_block(readme_section("Checking a tree"))
        synopsis = " ".join(plain(line) for line in page["SYNOPSIS"])
        self.assertEqual(verify_synopsis_options(readme), verify_synopsis_options(synopsis))
        self.assertEqual(verify_synopsis_options(readme) | {"--help", "--version"}, set(helped))
        # The page says more than the help line, but begins with it.
        for option, text in helped.items():
            if option in ("--help", "--version"):
                continue
            with self.subTest(option):
                self.assertTrue(found[option].startswith(text.rstrip(".")),
                                "%r does not begin with %r" % (found[option], text))


class Pages(unittest.TestCase):
    PAGES = ("quorvel.1", "quorvel-verify.1")

    def test_pages_render_without_a_warning(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed (apt-get install groff-base)")
        for page in self.PAGES:
            with self.subTest(page):
                r = subprocess.run(["groff", "-man", "-ww", "-z", os.path.join(MAN, page)],
                                   capture_output=True, text=True)
                self.assertEqual((0, ""), (r.returncode, r.stderr))

    def test_environment_is_what_the_programs_read(self):
        read = set()
        for folder, _, names in os.walk(os.path.join(SOURCE, "src")):
            for name in names:
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    read |= set(re.findall(r'getenv\("(QUORVEL_\w+)"\)', f.read()))
        self.assertEqual(read, set(tagged(sections(os.path.join(MAN, "quorvel.1"))["ENVIRONMENT"])))
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for name in read:
            self.assertIn(name, readme)
        # The check reads its workers from --threads, and digests as the tool does.
        self.assertEqual({"QUORVEL_SHA1"},
                         set(tagged(sections(os.path.join(MAN, "quorvel-verify.1"))["ENVIRONMENT"])))

    def test_each_page_points_to_the_other_and_carries_the_version(self):
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(quorvel VERSION ([\d.]+)", f.read()).group(1)
        for page, other in (("quorvel.1", "quorvel-verify(1)"), ("quorvel-verify.1", "quorvel(1)")):
            with self.subTest(page):
                found = sections(os.path.join(MAN, page))
                self.assertIn(other, [plain(line).rstrip(",") for line in found["SEE ALSO"]])
                with open(os.path.join(MAN, page), encoding="utf-8") as f:
                    header = [line for line in f if line.startswith(".TH ")][0]
                self.assertIn('"Quorvel %s"' % version, header)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--verify", required=True)
    args, rest = parser.parse_known_args()
    SOURCE, MAN, VERIFY = args.source, args.man, args.verify
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
