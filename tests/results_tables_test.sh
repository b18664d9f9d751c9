#!/usr/bin/env bash
# The script entry's results are tabled three times, in the README and in
# both guides (the Russian one quotes the same English messages). The
# program is the one source: the results come from ShredmoorGo and the
# messages from the texts it shows. Each table must give the four results
# in order and quote, in the row of each result, the messages that lead to
# it and no message of another row; none may quote the text a Move shows
# when its files are gone, which names the file manager.
# Usage: results_tables_test.sh [BUILD_DIR WINEPREFIX] (both unused)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python3 - "$root" <<'PY'
import json, re, sys
root = sys.argv[1]

def program_text(path, name):
    """The wide string constant `name` of a source file, its pieces joined; a
    macro the file defines as a wide string stands for its text."""
    source = open(f"{root}/{path}", encoding="utf-8").read()
    literal = r'L"(?:[^"\\]|\\.)*"'
    for macro, value in re.findall(r'#define\s+(\w+)\s+(' + literal + r')', source):
        source = re.sub(r'(?<!define )\b' + macro + r'\b', lambda _: value, source)
    found = re.search(name + r'\[\]\s*=\s*((?:' + literal + r'\s*)+);', source)
    if not found:
        sys.exit(f"FAIL: no constant {name} in {path}")
    return "".join(json.loads(piece[1:]) for piece in re.findall(literal, found.group(1)))

texts = {
    "selection gone": program_text("common/texts.h", "selectedFilesGoneText"),
    "out of memory": program_text("common/texts.h", "outOfMemoryStop"),
    "counting": program_text("common/texts.h", "countingStatusText"),
    "not inside the host": program_text("common/texts.h", "notInsideHostText"),
    "Move's files gone": program_text("common/texts.h", "movedFilesGoneText"),
}
# What each result's row quotes; the value is the number ShredmoorGo returns.
rows_quote = {"0": ["selection gone", "out of memory"], "1": ["counting"], "2": [],
              "-1": ["not inside the host"]}
# Status lines may be named in other rows too; messages only in their own.
status_lines = ["counting"]

def quotes(text, marks):
    return re.findall(re.escape(marks[0]) + "(.*?)" + re.escape(marks[1]), text)

def quotes_text(quote, text):
    """A quote stands for a text when its pieces between "..." appear in it in
    order; a quote with no piece of four letters or more names nothing."""
    pieces = [p for p in quote.split("...")]
    if not any(len(p.strip()) >= 4 for p in pieces):
        return False
    at = 0
    for piece in pieces:
        found = text.find(piece, at)
        if found < 0:
            return False
        at = found + len(piece)
    return True

def guide_rows(path):
    data = open(f"{root}/{path}", "rb").read().decode("utf-8-sig").split("\r\n")
    start = next(i for i, l in enumerate(data) if re.match(r"^10\. ", l))
    rows, current = [], None
    for line in data[start:]:
        if re.match(r"^-{79}$", line) and current is None and rows:
            break
        row = re.match(r"^ {2,4}(-?\d) {2,}(.*)$", line)
        if row:
            current = [row.group(1), row.group(2)]
            rows.append(current)
        elif current is not None and line.startswith(" " * 8):
            current[1] += " " + line.strip()
        else:
            current = None
    return rows

def readme_rows():
    lines = open(f"{root}/README.md", encoding="utf-8").read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("| Result |"))
    rows = []
    for line in lines[start + 2:]:
        row = re.match(r"^\|\s*(-?\d)\s*\|(.*)\|\s*$", line)
        if not row:
            break
        rows.append([row.group(1), row.group(2)])
    return rows

failures = []
for label, rows, marks in [("README.md", readme_rows(), '""'),
                           ("Readme.txt", guide_rows("resources/Readme.txt"), '""'),
                           ("Readme_ru.txt", guide_rows("resources/Readme_ru.txt"), "«»")]:
    values = [value for value, _ in rows]
    if values != list(rows_quote):
        failures.append(f"{label}: results {values}, not {list(rows_quote)}")
        continue
    for value, text in rows:
        quoted = quotes(" ".join(text.split()), marks)
        for key, program in texts.items():
            said = any(quotes_text(q, program) for q in quoted)
            if key in rows_quote[value] and not said:
                failures.append(f"{label}, result {value}: does not quote {program!r}")
            if key not in rows_quote[value] and key not in status_lines and said:
                failures.append(f"{label}, result {value}: quotes {program!r}, which is not its message")

for f in failures:
    print("FAIL:", f)
print("the results tables agree" if not failures else f"{len(failures)} results table check(s) failed")
sys.exit(1 if failures else 0)
PY
