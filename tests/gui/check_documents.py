"""Checks the documents the plug-in carries.

- Manual.html parses as well-formed HTML (every element closed in order), names
  every control caption the window draws, and the screenshot it shows exists.
- NOTICES.txt carries every font licence file under resources/fonts/ word for word
  and names every shared library the given plug-in binaries need.

    check_documents.py REPO_ROOT [PLUGIN_BINARY ...]
"""
import html.parser
import pathlib
import re
import subprocess
import sys

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
# Library file name prefix -> the name NOTICES.txt gives it.
LIBRARY_NAMES = {"libc": "GNU C Library", "libm": "GNU C Library", "ld-linux-x86-64": "GNU C Library", "libstdc++": "libstdc++",
                 "libgcc_s": "libgcc_s", "libfreetype": "FreeType", "libpng16": "libpng16",
                 "libjpeg": "libjpeg-turbo", "libz": "zlib"}


class Checker(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.errors, self.images, self.text = [], [], [], []

    def handle_starttag(self, tag, attrs):
        if tag == "img":
            self.images.append(dict(attrs).get("src", ""))
        if tag not in VOID:
            self.stack.append((tag, self.getpos()))

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1][0] != tag:
            self.errors.append(f"</{tag}> at {self.getpos()} closes {self.stack[-1] if self.stack else 'nothing'}")
        else:
            self.stack.pop()

    def handle_data(self, data):
        self.text.append(data)


def main():
    root = pathlib.Path(sys.argv[1])
    failures = []
    manual = (root / "resources/Manual.html").read_text(encoding="utf-8")
    checker = Checker()
    checker.feed(manual)
    checker.close()
    failures += checker.errors
    failures += [f"<{t}> opened at {p} is never closed" for t, p in checker.stack]
    if not manual.startswith("<!DOCTYPE html>"):
        failures.append("the manual does not start with <!DOCTYPE html>")
    for src in checker.images:
        if not (root / "resources" / src.split("?")[0]).is_file():
            failures.append(f"the manual shows {src}, which is not in resources/")
    if "plugin-screenshot.png?v=116" not in checker.images:
        failures.append("the manual does not show plugin-screenshot.png?v=116")

    # Every caption in capitals that the window's code draws or names.
    text = " ".join(checker.text)
    captions = set()
    for source in ("src/PluginEditor.cpp", "src/gui/AboutOverlay.cpp"):
        captions |= set(re.findall(r'"([A-Z]{2,})"', (root / source).read_text()))
    for caption in sorted(captions):
        if not re.search(rf"\b{caption}\b", text):
            failures.append(f"the manual never names {caption}")

    notices = (root / "resources/NOTICES.txt").read_text(encoding="utf-8")
    for licence in sorted((root / "resources/fonts").glob("*.txt")):
        if licence.read_text(encoding="utf-8").strip() not in notices:
            failures.append(f"NOTICES.txt lacks the text of {licence.name}")
    for binary in sys.argv[2:]:
        dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
        for library in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
            stem = library.split(".so")[0]
            name = LIBRARY_NAMES.get(stem)
            if name is None or name not in notices or library not in notices:
                failures.append(f"{pathlib.Path(binary).name} needs {library}, which NOTICES.txt does not name")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} problems in the manual and the notices")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
