#!/usr/bin/env python3
"""Writes variants of a TrueType face for the font tests: each with its own
family name, OS/2 weight and width class, italic flag and, for one, the
typographic-metrics bit with metrics that differ from the hhea ones.

make_faces.py SOURCE.ttf OUTDIR
"""
import os
import sys

import logging

from fontTools import subset
from fontTools.ttLib import TTFont

# file name, family, weight class, width class, italic, typographic metrics
VARIANTS = [
    ("wa-400", "Gen Weight A", 400, 5, False, None),
    ("wa-500", "Gen Weight A", 500, 5, False, None),
    ("wa-600", "Gen Weight A", 600, 5, False, None),
    ("wb-400", "Gen Weight B", 400, 5, False, None),
    ("wb-200", "Gen Weight B", 200, 5, False, None),
    ("wc-400", "Gen Weight C", 400, 5, False, None),
    ("wc-700", "Gen Weight C", 700, 5, False, None),
    ("sa-4", "Gen Stretch A", 400, 4, False, None),
    ("sa-6", "Gen Stretch A", 400, 6, False, None),
    ("sc-3", "Gen Stretch C", 400, 3, False, None),
    ("sc-4", "Gen Stretch C", 400, 4, False, None),
    ("sc-5", "Gen Stretch C", 400, 5, False, None),
    ("ia-0", "Gen Italic", 400, 5, False, None),
    ("ia-1", "Gen Italic", 400, 5, True, None),
    ("typo", "Gen Typo", 400, 5, False, (1600, -600, 400)),
]


def ascii_subset(font):
    options = subset.Options()
    options.name_IDs = ["*"]
    options.layout_features = ["*"]
    options.notdef_outline = True
    sub = subset.Subsetter(options)
    sub.populate(unicodes=range(0x20, 0x7F))
    sub.subset(font)


def rename(font, family):
    name = font["name"]
    for rec in list(name.names):
        if rec.nameID in (16, 17, 21, 22):
            name.removeNames(nameID=rec.nameID)
    for rec in name.names:
        if rec.nameID in (1, 4):
            rec.string = family
        elif rec.nameID == 6:
            rec.string = family.replace(" ", "")


def write_variant(source, outdir, variant):
    stem, family, weight, width, italic, typo = variant
    font = TTFont(source)
    ascii_subset(font)
    rename(font, family)
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    os2.usWidthClass = width
    os2.fsSelection &= ~((1 << 0) | (1 << 5) | (1 << 6) | (1 << 7))
    font["head"].macStyle &= ~0x3
    if italic:
        os2.fsSelection |= 1 << 0
        font["head"].macStyle |= 0x2
    else:
        os2.fsSelection |= 1 << 6
    if typo:
        os2.fsSelection |= 1 << 7
        os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = typo
    font.save(os.path.join(outdir, stem + ".ttf"))


def main():
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    if len(sys.argv) != 3:
        sys.exit("usage: make_faces.py SOURCE.ttf OUTDIR")
    source, outdir = sys.argv[1:]
    os.makedirs(outdir, exist_ok=True)
    for variant in VARIANTS:
        write_variant(source, outdir, variant)


if __name__ == "__main__":
    main()
