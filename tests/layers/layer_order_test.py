#!/usr/bin/env python3
"""The layers of src/ as the build states them: no folder includes a folder above it or beside
it, and a program standing on a lower layer cannot link a call into a higher one.

    layer_order_test.py --source DIR --layers "platform digest ... walk cli|verify" [--build BUILD]
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

SOURCE = None   # the source tree
LAYERS = None   # the layers bottom up, siblings joined by "|", as CMakeLists.txt lists them
BUILD = None    # the build tree holding the probe targets, or None to skip the link test

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def ranks(layers):
    """Each folder's place, counted from the bottom; siblings share one."""
    return {name: rank for rank, layer in enumerate(layers.split()) for name in layer.split("|")}


def wrong_includes(files, rank):
    """(file, included) for every include of a folder above or beside the file's own, or of a
    folder that has no place. `files` maps "folder/name" to the file's text."""
    wrong = []
    for path, text in sorted(files.items()):
        folder = path.split("/")[0]
        for included in INCLUDE.findall(text):
            if "/" not in included:
                continue  # a header of the same folder
            target = included.split("/")[0]
            if target == folder:
                continue
            if folder not in rank or target not in rank or rank[target] >= rank[folder]:
                wrong.append((path, included))
    return wrong


def source_files(source):
    root = os.path.join(source, "src")
    files = {}
    for folder in sorted(os.listdir(root)):
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith((".h", ".cc")):
                with open(os.path.join(root, folder, name), encoding="utf-8") as f:
                    files[folder + "/" + name] = f.read()
    return files


class IncludeOrder(unittest.TestCase):
    def test_every_folder_has_a_place(self):
        folders = sorted(os.listdir(os.path.join(SOURCE, "src")))
        self.assertEqual([f for f in folders if f not in ranks(LAYERS)], [])

    def test_no_folder_includes_one_above_or_beside_it(self):
        self.assertEqual(wrong_includes(source_files(SOURCE), ranks(LAYERS)), [])

    def test_the_check_finds_what_it_should(self):
        rank = ranks("platform digest report walk|verify")
        cases = [
            ("a folder below", "report/a.cc", "digest/b.h", False),
            ("two folders below", "walk/a.h", "platform/b.h", False),
            ("its own folder by name", "report/a.cc", "report/b.h", False),
            ("its own folder plainly", "digest/a.cc", "b.h", False),
            ("the folder above", "digest/a.cc", "report/b.h", True),
            ("the top from the bottom", "platform/a.h", "verify/b.h", True),
            ("a sibling", "walk/a.cc", "verify/b.h", True),
            ("a folder without a place", "report/a.cc", "other/b.h", True),
            ("from a folder without a place", "other/a.cc", "platform/b.h", True),
        ]
        for name, path, included, wrong in cases:
            with self.subTest(name):
                files = {path: '#include <vector>\n#include "%s"\n' % included}
                self.assertEqual(wrong_includes(files, rank), [(path, included)] if wrong else [])


class LinkOrder(unittest.TestCase):
    def build(self, target):
        return subprocess.run(["cmake", "--build", BUILD, "--target", target],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_a_call_into_the_walk_links_only_from_above_it(self):
        if BUILD is None:
            self.skipTest("no build tree given")
        above = self.build("layer_probe")
        self.assertEqual(above.returncode, 0, above.stdout)
        below = self.build("layer_probe_upward")
        self.assertNotEqual(below.returncode, 0, below.stdout)
        self.assertRegex(below.stdout, r"undefined reference to `report_digest\(", below.stdout)


def main():
    global SOURCE, LAYERS, BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--layers", required=True)
    parser.add_argument("--build")
    args, rest = parser.parse_known_args()
    SOURCE, LAYERS, BUILD = args.source, args.layers, args.build
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
