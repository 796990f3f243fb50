#!/usr/bin/env python3
"""The layer check on small trees written for each case: what it lets pass and what it reports."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")
sys.dont_write_bytecode = True
_spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

TABLE = """
low   0
mid   1
side  1
high  2
tests exempt
"""

# A tree that keeps to the table: every kind of use that must pass.
CLEAN = {
    "low/a.h": "#pragma once\n#include <vector>\n",
    "low/CMakeLists.txt": "quv_add_library(quv_low)\n",
    "mid/b.h": '#include "low/a.h"\n',
    "mid/b.cpp": '#include "mid/b.h"\n#include "b.h"\n#include <gtest/gtest.h>\n// #include "high/c.h"\n',
    "mid/CMakeLists.txt": "quv_add_library(quv_mid\n  DEPS quv_low Qt6::Core # not quv_high\n)\n",
    "side/s.h": '#include "low/a.h"\n',
    "side/CMakeLists.txt": "quv_add_library(quv_side DEPS quv_low)\n",
    "high/c.cpp": '#include "mid/b.h"\n#include "side/s.h"\n#include "../low/a.h"\n',
    "high/CMakeLists.txt": "quv_add_library(quv_high DEPS quv_mid quv_side)\n",
    "high/main/CMakeLists.txt": "add_executable(prog main.cpp)\ntarget_link_libraries(prog PRIVATE quv_high)\n",
    "tests/t.cpp": '#include "high/c.h"\n',
    "tests/CMakeLists.txt": "target_link_libraries(t PRIVATE quv_high)\n",
    "build/test/moc.cpp": '#include "tests/t.h"\n',
    "docs/readme.txt": "not a library\n",
}


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class LayerCheckTest(unittest.TestCase):
    def faults(self, added, table=TABLE):
        with tempfile.TemporaryDirectory() as root:
            files = dict(CLEAN)
            files.update(added)
            write_tree(root, files)
            write_tree(root, {"layers.txt": table})
            return check_layers.check(root, check_layers.read_table(os.path.join(root, "layers.txt")))

    def test_cases(self):
        cases = [
            ("the clean tree", {}, TABLE, []),
            ("upward include", {"low/a.cpp": '#include "low/a.h"\n#include "mid/b.h"\n'}, TABLE,
             ["low/a.cpp:2: includes mid/b.h: mid (layer 1) is above low (layer 0)"]),
            ("upward include in a subfolder, angled", {"mid/sub/x.h": "  #  include <high/c.h>\n"}, TABLE,
             ["mid/sub/x.h:1: includes high/c.h: high (layer 2) is above mid (layer 1)"]),
            ("upward include by a relative path", {"low/r.cpp": '#include "../high/c.h"\n'}, TABLE,
             ["low/r.cpp:1: includes ../high/c.h: high (layer 2) is above low (layer 0)"]),
            ("sideways include", {"mid/m.cpp": '#include "side/s.h"\n'}, TABLE,
             ["mid/m.cpp:1: includes side/s.h: side and mid share layer 1"]),
            ("sideways include the table allows", {"mid/m.cpp": '#include "side/s.h"\n'}, TABLE + "allow mid side\n", []),
            ("an allowance goes one way", {"side/t.cpp": '#include "mid/b.h"\n'}, TABLE + "allow mid side\n",
             ["side/t.cpp:1: includes mid/b.h: mid and side share layer 1"]),
            ("a library includes a test file", {"high/d.cpp": '#include "tests/t.h"\n'}, TABLE,
             ["high/d.cpp:1: includes tests/t.h: tests is exempt: no library uses it"]),
            ("a folder missing from the table", {"extra/CMakeLists.txt": "", "high/e.cpp": '#include "extra/x.h"\n'}, TABLE,
             ["extra/: not in the layer table", "high/e.cpp:1: includes extra/x.h: extra is not in the layer table"]),
            ("sources without a CMakeLists.txt", {"loose/x.cpp": ""}, TABLE, ["loose/: not in the layer table"]),
            ("a library links a higher one", {"low/CMakeLists.txt": "quv_add_library(quv_low\n  DEPS quv_high)\n"}, TABLE,
             ["low/CMakeLists.txt: links quv_high: high (layer 2) is above low (layer 0)"]),
            ("a program of a library's folder links a higher one",
             {"mid/main/CMakeLists.txt": "add_executable(tool m.cpp)\ntarget_link_libraries(tool PRIVATE quv_mid quv_high)\n"}, TABLE,
             ["mid/main/CMakeLists.txt: links quv_high: high (layer 2) is above mid (layer 1)"]),
            ("a sideways link", {"side/CMakeLists.txt": "quv_add_library(quv_side DEPS quv_low quv_mid)\n"}, TABLE,
             ["side/CMakeLists.txt: links quv_mid: mid and side share layer 1"]),
        ]
        for name, added, table, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.faults(added, table), expected)

    def test_bad_tables_are_refused(self):
        for table in ["low zero\n", "low 0 extra\n", "low 0\nhigh 1\nallow low high\n", "allow low nowhere\n"]:
            with self.subTest(table):
                with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
                    f.write(table)
                try:
                    with self.assertRaises(ValueError):
                        check_layers.read_table(f.name)
                finally:
                    os.unlink(f.name)

    def test_exit_status(self):
        cases = [
            ("clean", {}, 0, "layer check: 4 library folders, 0 faults"),
            ("planted upward include", {"mid/up.cpp": '#include "high/c.h"\n'}, 1,
             "mid/up.cpp:1: includes high/c.h: high (layer 2) is above mid (layer 1)"),
        ]
        for name, added, status, line in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                files = dict(CLEAN)
                files.update(added)
                files["cmake/layers.txt"] = TABLE + "cmake exempt\n"
                write_tree(root, files)
                run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, check=False)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(line, run.stdout.splitlines())


if __name__ == "__main__":
    unittest.main()
