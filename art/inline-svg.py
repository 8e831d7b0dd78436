#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a self-contained copy of an SVG whose <image> elements point at other SVG files.

Each <image href="x.svg" .../> becomes a nested <svg> holding x.svg's content, at the image's
position and size: icon themes do not load files an icon refers to.
Usage: inline-svg.py IN.svg OUT.svg
"""
import re
import sys
from pathlib import Path

COMMENT = re.compile(r"<!--.*?-->\s*", re.S)
ROOT = re.compile(r"<svg\b([^>]*)>(.*)</svg>\s*$", re.S)
IMAGE = re.compile(r"<image\b([^>]*?)/>")
ATTRIBUTE = re.compile(r'([\w:-]+)="([^"]*)"')


def inline(path):
    text = COMMENT.sub("", path.read_text(encoding="utf-8"))

    def nest(match):
        attributes = dict(ATTRIBUTE.findall(match.group(1)))
        href = attributes.pop("xlink:href", None) or attributes.pop("href", None)
        if not href or not href.endswith(".svg"):
            sys.exit(f"{path}: an <image> that is not an SVG file: {match.group(0)}")
        inner = ROOT.search(inline(path.parent / href))
        inner_attributes = dict(ATTRIBUTE.findall(inner.group(1)))
        place = " ".join(f'{k}="{v}"' for k, v in attributes.items())
        return f'<svg {place} viewBox="{inner_attributes["viewBox"]}">{inner.group(2)}</svg>'

    return IMAGE.sub(nest, text)


source, target = Path(sys.argv[1]), Path(sys.argv[2])
text = inline(source)
if "<image" in text or re.search(r'href="(?!#)', text):
    sys.exit(f"{source}: still refers to other files")
target.write_text("<!-- SPDX-License-Identifier: MIT -->\n" + text, encoding="utf-8")
