"""check-include-floors.py on a small tree of three floors."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "check-include-floors.py"
ADDS_ITS_FOLDER = "target_include_directories(lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n"
TREE = {
    "tools/include-floors.txt": "base:\nlow: base\nhigh: base low\n",
    "base/CMakeLists.txt": ADDS_ITS_FOLDER,
    "low/CMakeLists.txt": ADDS_ITS_FOLDER,
    "high/CMakeLists.txt": ADDS_ITS_FOLDER,
    "base/y/Twice.h": "",
    "high/y/Twice.h": "",
    "high/up/Up.h": "",
    "high/x/Same.h": "",
    "low/x/Same.h": "",
    "low/src/Beside.h": "",
    "high/src/High.cpp": '#include "x/Same.h"\n#include "y/Twice.h"\n',
    "low/src/Low.cpp": ('#include "Beside.h"\n#include "x/Same.h"\n#include <vector>\n#include "gtest.h"\n'
                    '#include "up/Up.h"\n#include "y/Twice.h"\n'),
    "roof/Roof.h": "",
}


class IncludeFloorsTest(unittest.TestCase):
    def test_reports_each_include_that_climbs_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            for name, text in TREE.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
            subprocess.run(["git", "init", "-q", folder], check=True)
            run = subprocess.run([sys.executable, str(CHECK), folder], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout.splitlines()[:-1], [
            'low/src/Low.cpp:5: #include "up/Up.h" climbs to high/up/Up.h (low/ includes from: base)',
            'low/src/Low.cpp:6: #include "y/Twice.h" is undecidable: base/y/Twice.h, high/y/Twice.h',
            "roof/Roof.h: the top folder roof/ has no line in tools/include-floors.txt",
        ])


if __name__ == "__main__":
    unittest.main()
