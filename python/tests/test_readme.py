"""The README's Python examples run as written, each in a fresh folder, and print what their
comments say."""

import contextlib
import io
import os
import re
import tempfile
import unittest

try:
    import numpy
except ImportError:  # numpy is optional
    numpy = None

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def examples():
    with open(README, encoding="utf-8") as file:
        return re.findall(r"```python\n(.*?)```", file.read(), re.S)


@unittest.skipUnless(os.path.exists(README), "the README is not beside the tests")
class ReadmeTest(unittest.TestCase):
    def test_every_python_example_prints_what_its_comments_say(self):
        blocks = examples()
        self.assertTrue(blocks)
        for number, code in enumerate(blocks):
            expected = [match.group(1) for match in
                        re.finditer(r"^\s*print\(.*\)\s+# (.*)$", code, re.M)]
            output = io.StringIO()
            if numpy is None and "array(" in code:
                continue  # needs numpy, which the other tests show optional
            with self.subTest(example=number), tempfile.TemporaryDirectory() as folder:
                here = os.getcwd()
                os.chdir(folder)
                try:
                    with contextlib.redirect_stdout(output):
                        program = compile(code, "README example %d" % number, "exec")
                        exec(program, {})  # pylint: disable=exec-used
                finally:
                    os.chdir(here)
                self.assertEqual(output.getvalue().splitlines(), expected)


if __name__ == "__main__":
    unittest.main()
