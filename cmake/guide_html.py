#!/usr/bin/env python3
"""Writes the user's guide (README.md) as one web page, for Windows, which opens no .md file.

    guide_html.py README.md OUT.html

Pictures stay where the README names them (docs/...), relative to the page.
"""
import html
import sys

import markdown


def main() -> int:
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(text, extensions=["extra", "sane_lists"], output_format="html")
    title = next((line[2:].strip() for line in text.splitlines() if line.startswith("# ")),
                 "Rimglow")
    page = f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{html.escape(title)}</title>
<style>
body {{ font-family: "Segoe UI", Tahoma, sans-serif; line-height: 1.5; max-width: 50em;
        margin: 2em auto; padding: 0 1em; color: #202020; }}
pre, code {{ font-family: Consolas, "Courier New", monospace; background: #f3f3f3; }}
pre {{ padding: 0.6em; overflow-x: auto; }}
img {{ max-width: 100%; }}
h1, h2, h3 {{ color: #183c78; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""
    with open(target, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
