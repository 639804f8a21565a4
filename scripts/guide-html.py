#!/usr/bin/python3
"""Renders the operator's guide (Markdown) as one self-contained HTML page for the release zip:
UTF-8 declared in the page itself, so that a browser shows the Cyrillic right wherever the file
is opened from; no scripts, no outside style sheets or fonts.

    guide-html.py GUIDE.md OUT.html

Needs Debian's python3-markdown (hence /usr/bin/python3 rather than whatever python3 is first).
The same input gives the same bytes.
"""

import base64
import html
import pathlib
import re
import sys

import markdown
from markdown.extensions.toc import slugify_unicode

STYLE = """
body { font-family: "Segoe UI", Arial, sans-serif; max-width: 60em; margin: 2em auto;
       padding: 0 1em; line-height: 1.45; color: #222; }
code, pre { font-family: Consolas, "Courier New", monospace; background: #f3f3f3; }
code { padding: 0 .2em; }
pre { padding: .6em; overflow-x: auto; }
pre code { padding: 0; }
table { border-collapse: collapse; margin: .8em 0; }
th, td { border: 1px solid #bbb; padding: .3em .5em; vertical-align: top; text-align: left; }
th { background: #eee; }
h1, h2, h3 { line-height: 1.2; }
"""

NOTE = re.compile(r"^\s*<!--.*-->\s*$")
PICTURE = re.compile(r'<img alt="([^"]*)" src="([^":]+\.png)"')

PAGE = """<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>{style}</style>
</head>
<body>
{body}
</body>
</html>
"""


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8-sig") as f:
        # Notes for the developers, on lines of their own, are not for the operator.
        text = "".join(line for line in f if not NOTE.match(line))
    first = re.search(r"^# (.+)$", text, re.M)
    title = first.group(1).strip() if first else "Tarvik"
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                             extension_configs={"toc": {"slugify": slugify_unicode}},
                             output_format="html")
    # The guide's pictures go into the page itself, which travels alone in the release zip.
    folder = pathlib.Path(source).parent
    body = PICTURE.sub(lambda m: '<img alt="%s" src="data:image/png;base64,%s"' % (
        m.group(1), base64.b64encode((folder / m.group(2)).read_bytes()).decode()), body)
    page = PAGE.format(title=html.escape(title), style=STYLE.strip(), body=body)
    with open(target, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(page)


if __name__ == "__main__":
    main()
