"""The product's name and version as the program states them, read from the
version's one home, the project's CMakeLists.txt."""
import os
import re

_CMAKELISTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
with open(_CMAKELISTS, encoding="utf-8") as _f:
    VERSION = re.search(r"project\(qhsy_timeout VERSION ([0-9.]+)", _f.read()).group(1) + ".0"
NAME_AND_VERSION = f"QHSY-TimeOut {VERSION}"
