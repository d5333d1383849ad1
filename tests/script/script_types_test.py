"""The scripts of the shipped machine files and of the documentation against the stubs of Vantrel, through
mypy and pyright as a scenario writer runs them; and the documented, annotated examples through the program
itself, since annotations that a checker accepts may still fail when Python evaluates them at load.

Arguments: the trellwick program, the source root, the pyright program.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

PROGRAM, ROOT, PYRIGHT = sys.argv[1:4]
sys.path.insert(0, os.path.join(ROOT, "tools"))
import check_script_types as types  # noqa: E402

STUBS = os.path.join(ROOT, "script")
PAGE = os.path.join(ROOT, "docs", "scripting.md")


def shipped_and_documented():
    return sorted(glob.glob(os.path.join(ROOT, "data", "*.stm"))) + sorted(
        glob.glob(os.path.join(ROOT, "data", "examples", "*", "*.stm"))) + sorted(
        glob.glob(os.path.join(ROOT, "docs", "*.md"))) + [os.path.join(ROOT, "README.md")]


def page_examples():
    """The annotated examples of the scripting page, by the name of the class they define."""
    with open(PAGE, encoding="utf-8") as f:
        scripts, config = types.markdown_scripts(f.read(), PAGE)
    examples = {}
    for script in scripts:
        match = re.search(r"^class (\w+)", script.code, re.M)
        if match and "from __future__ import annotations" in script.code:
            examples[match.group(1)] = script
    return examples, config


class ScriptTypes(unittest.TestCase):
    def test_every_shipped_and_documented_script_is_clean_for_both_checkers(self):
        scripts, config = types.collect(shipped_and_documented())
        origins = {os.path.basename(s.origin) for s in scripts}
        # The extraction itself must have found the scripts, or a clean result would say nothing.
        self.assertTrue({"SquadLeader.stm", "SquadMember.stm", "scripting.md"} <= origins, origins)
        self.assertIsNotNone(config, "docs/scripting.md shows no pyrightconfig.json")
        self.assertEqual(types.check(scripts, STUBS, PYRIGHT, config), [])

    def test_both_checkers_name_a_mistake_in_a_documented_example(self):
        examples, config = page_examples()
        cases = [
            # (example, text replaced, replacement, the name each checker must report)
            ("AtGoal", "goal_reached()", "goal_reachd()", "goal_reachd"),
            ("AtGoal", "goal_reached()", "send_squad_to_random_poi()", "send_squad_to_random_poi"),
            ("SendSquadOn", "SquadState[Vantrel.SquadLeaderEntity]", "SquadState[Vantrel.SquadEntity]",
             "squad_arrived_at_goal"),
            ("AtGoal", "self.source = source", "self.source = source\n        target.value", "value"),
        ]
        for name, old, new, reported in cases:
            with self.subTest(example=name, mistake=new):
                self.assertIn(name, examples)
                example = examples[name]
                self.assertIn(old, example.code)
                wrong = types.Script(example.origin, example.first_line, name, example.code.replace(old, new, 1))
                findings = types.check([wrong], STUBS, PYRIGHT, config)
                for checker in ("mypy", "pyright"):
                    self.assertTrue(any(": %s: error:" % checker in f and reported in f for f in findings),
                                    "%s does not report %s:\n%s" % (checker, reported, "\n".join(findings)))

    def test_the_annotated_examples_load_in_the_program(self):
        examples, _ = page_examples()
        self.assertTrue({"AtGoal", "SendSquadOn"} <= set(examples), examples)
        for name, example in sorted(examples.items()):
            with self.subTest(example=name):
                code = example.code.encode("utf-8")
                if "def should_transition" in example.code:
                    element = b"<trans>\nPython S %s %d" % (name.encode(), len(code))
                else:
                    element = b"<enter_action>\nPython %s %d" % (name.encode(), len(code))
                text = b"<states>\nS\n</states>\n<state>\nS 0\n" + element + code + b"</state>\n"
                # The file's name gives the role: a leader's states give the leader.
                role = "SquadLeader" if "SquadLeaderEntity]" in example.code else "SquadMember"
                with tempfile.TemporaryDirectory() as folder:
                    path = os.path.join(folder, role + ".stm")
                    with open(path, "wb") as f:
                        f.write(text)
                    result = subprocess.run([PROGRAM, "--check", path], capture_output=True, text=True,
                                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
