#!/usr/bin/env python3
"""Every #include "folder/..." of a library or program stays inside the map.

  include_check.py SOURCE_ROOT

Reads the table of docs/architecture.md (the one list of what each target links)
and the sources of every target in it (the *.h, *.cpp and *.in files of its own
folder, not its subfolders: those are targets of their own). A quoted include
whose first folder is one of the project's is owned by the target whose folder
holds the file (the deepest such folder); it is allowed when that target is the
includer itself or one it builds on, directly or through others. The targets
marked "no" in the Qt column include no Qt header at all, nor does kavenor-cli
outside its report command.

Known exceptions are listed in ALLOWED below, each with its reason; everything
else found is printed as file:line and the test fails.
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import map_table  # noqa: E402

# (includer, included target): edges the table does not give, kept on purpose.
# None today; an entry says why it is kept.
ALLOWED = set()

# kavenor-cli runs without a display: of its files only the report command draws
# with Qt, and a build with the GUI off leaves it out (cli/CMakeLists.txt).
CLI_QT_FILES = {"cli/report.cpp"}

QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT = re.compile(r"^\s*#\s*include\s*<(Q[A-Za-z]*(/[^>]*)?|qcustomplot\.h)>")
SOURCES = (".h", ".cpp", ".in")


def owner_of(path, folders):
    """The deepest folder of a target that holds the included file, or None."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root):
    targets = map_table.parse_table((root / map_table.DOC).read_text(encoding="utf-8"))
    if not targets:
        return [f"{map_table.DOC}: no table of targets between its markers"]
    reach = map_table.closure(targets)
    by_folder = {}
    for t in targets:
        by_folder.setdefault(t.folder, []).append(t)
    folders = {folder: owners[0].name for folder, owners in by_folder.items()}
    programs = {t.folder for t in targets if t.kind == "program"}
    tops = {f.split("/")[0] for f in by_folder}

    problems = []
    for folder, owners in sorted(by_folder.items()):
        directory = root / folder
        if not directory.is_dir():
            problems.append(f"{folder}/: in the map's table but not in the tree")
            continue
        for source in sorted(p for p in directory.iterdir() if p.is_file() and p.suffix in SOURCES):
            rel = source.relative_to(root)
            for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                where = f"{rel}:{number}"
                if QT.match(line):
                    for t in owners:
                        if t.qt == "no" or (t.name == "kavenor-cli" and str(rel) not in CLI_QT_FILES):
                            problems.append(f"{where}: {t.name} uses no Qt, but includes {line.strip()}")
                m = QUOTED.match(line)
                if not m or m.group(1).split("/")[0] not in tops:
                    continue
                included = m.group(1)
                home = owner_of(included, folders)
                if home is None:
                    continue
                target = folders[home]
                for t in owners:
                    # A program's files are its own: nothing else builds on them.
                    if home in programs:
                        if home != folder:
                            problems.append(f"{where}: {t.name} includes {included}, a file of the program {target}")
                        continue
                    if target != t.name and target not in reach[t.name] and (t.name, target) not in ALLOWED:
                        problems.append(f"{where}: {t.name} includes {included} of {target}, "
                                        f"which it does not build on")
    return problems


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(Path(argv[0]).resolve())
    for problem in problems:
        print(problem)
    if problems:
        print(f"\n{len(problems)} include(s) outside docs/architecture.md's table: move the code, or "
              "link the library in CMake and run scripts/architecture", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
