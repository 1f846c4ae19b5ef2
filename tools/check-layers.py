#!/usr/bin/python3
"""Checks that every include of src/ runs down the layers, never up:
    common <- platform <- console <- input <- ranking <- bulletin <- app
src/testing is included only by tests (and by itself); a file of one
system's folder (posix/, windows/) never includes the other system's, and
the shared files of a layer include neither. The link order of CMake
catches a call that runs up the layers; this catches an include that only
reads a declaration, which would link. Exits 1 naming each include that
runs the wrong way."""
import pathlib
import re
import sys

LAYERS = ["common", "platform", "console", "input", "ranking", "bulletin", "app"]
SYSTEMS = ["posix", "windows"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)


def wrong_includes(path, text):
    parts = path.parts  # ("src", layer, [system,] name)
    layer = parts[1]
    system = parts[2] if len(parts) > 3 and parts[2] in SYSTEMS else None
    is_test = path.name.endswith("_test.cc")
    for folder, rest in INCLUDE.findall(text):
        if folder == "testing":
            if layer != "testing" and not is_test:
                yield f'{folder}/{rest}: test doubles are for tests only'
            continue
        if layer == "testing" or folder not in LAYERS:
            continue
        if LAYERS.index(folder) > LAYERS.index(layer):
            yield f"{folder}/{rest}: {folder} is above {layer}"
        included_system = rest.split("/")[0] if "/" in rest else None
        if included_system in SYSTEMS and included_system != system and not is_test:
            if system is not None:
                yield f"{folder}/{rest}: {system}'s file includes {included_system}'s"
            elif path.name != "platform.h":
                yield f"{folder}/{rest}: a shared file includes {included_system}'s"


def main():
    top = pathlib.Path(__file__).resolve().parent.parent
    faults = 0
    files = sorted(p for p in (top / "src").rglob("*") if p.suffix in (".cc", ".h"))
    for file in files:
        relative = file.relative_to(top)
        for fault in wrong_includes(relative, file.read_text(encoding="utf-8")):
            print(f"{relative}: includes {fault}")
            faults += 1
    if faults:
        return 1
    print(f"layers: the {len(files)} files of src/ include only downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
