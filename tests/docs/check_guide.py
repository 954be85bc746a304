"""The guide's pictures: every section of docs/guide.md shows its template's drawing and its
report, the pictures exist, and they are exactly the ones docs/guide/make_guide.py makes."""
import ast
import re
import sys
from pathlib import Path

root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
guide = (root / "docs" / "guide.md").read_text()
script = ast.parse((root / "docs" / "guide" / "make_guide.py").read_text())
made = next(node.value for node in script.body if isinstance(node, ast.Assign)
            and getattr(node.targets[0], "id", "") == "SECTIONS")
idents = [element.elts[0].value for element in made.elts]

sections = re.split(r"^## ", guide, flags=re.M)[1:]
shown = []
for section in sections:
    title = section.splitlines()[0]
    pictures = re.findall(r"!\[[^\]]*\]\(guide/img/([\w-]+)-(template|report)\.png\)", section)
    kinds = {kind for _, kind in pictures}
    assert kinds == {"template", "report"}, f"section '{title}' lacks a picture: {pictures}"
    shown += sorted({ident for ident, _ in pictures})
assert shown == idents, f"the guide shows {shown}, make_guide.py makes {idents}"
for ident in idents:
    for kind in ("template", "report"):
        picture = root / "docs" / "guide" / "img" / f"{ident}-{kind}.png"
        assert picture.is_file() and picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", picture
print(f"guide: {len(idents)} sections, {2 * len(idents)} pictures")
