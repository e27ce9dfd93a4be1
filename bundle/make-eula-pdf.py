#!/usr/bin/env python3
"""Writes Eula.pdf from Eula.txt: the agreement the window shows as text, as the document the
"License Agreement" menu item opens in the browser.

    python3 make-eula-pdf.py Eula.txt Eula.pdf

The document is plain: US Letter pages, Helvetica 10 pt, one text line per line of the source,
no compression and no dates, so the same text always gives the same bytes (the bundle test
checks that the shipped Eula.pdf is what this script makes of the shipped Eula.txt).
"""

import sys

PAGE_WIDTH, PAGE_HEIGHT = 612, 792
MARGIN = 72
FONT_SIZE = 10
LEADING = 13
LINES_PER_PAGE = (PAGE_HEIGHT - 2 * MARGIN) // LEADING


def escape(line):
    return line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def page_stream(lines):
    out = ["BT", "/F1 %d Tf" % FONT_SIZE, "%d TL" % LEADING,
           "%d %d Td" % (MARGIN, PAGE_HEIGHT - MARGIN - FONT_SIZE)]
    for line in lines:
        out.append("(%s) Tj T*" % escape(line))
    out.append("ET")
    return ("\n".join(out) + "\n").encode("cp1252")


def make_pdf(text):
    lines = text.replace("\r\n", "\n").rstrip("\n").split("\n")
    pages = [lines[i:i + LINES_PER_PAGE] for i in range(0, len(lines), LINES_PER_PAGE)] or [[]]

    # Objects: 1 catalog, 2 page tree, 3 font, then a page and its content stream per page.
    objects = {}
    kids = []
    for n, page in enumerate(pages):
        page_id, content_id = 4 + 2 * n, 5 + 2 * n
        kids.append(page_id)
        stream = page_stream(page)
        objects[page_id] = (
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents %d 0 R >>" % (PAGE_WIDTH, PAGE_HEIGHT, content_id)).encode()
        objects[content_id] = b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"endstream"
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = ("<< /Type /Pages /Kids [%s] /Count %d >>"
                  % (" ".join("%d 0 R" % k for k in kids), len(kids))).encode()
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for number in range(1, count):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make-eula-pdf.py Eula.txt Eula.pdf\n")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        text = f.read()
    try:
        pdf = make_pdf(text)
    except UnicodeEncodeError as e:
        sys.stderr.write("%s: a character the document's font cannot show: %s\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as f:
        f.write(pdf)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
