#!/usr/bin/env python3
"""Writes seed corpora for the fuzz targets from the conformance data.

seeds.py OUT_DIR: OUT_DIR/<target>/ gets one file per input. The corpora
are made at run time from data outside the repository and never committed.
"""
import glob, hashlib, json, os, shutil, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.abspath(__file__))
HTML5LIB = os.path.join(ROOT, "..", "..", "..", "shared", "testdata", "html5lib-tests")
CSS_TESTS = "/usr/share/python-tinycss2-common/css-parsing-tests"


def write(out, target, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def css_inputs(names):
    """The input strings of the css-parsing-tests files named."""
    for name in names:
        path = os.path.join(CSS_TESTS, name + ".json")
        if not os.path.exists(path):
            continue
        cases = json.load(open(path, encoding="utf-8"))
        # Each file alternates input, expected result.
        for i in range(0, len(cases), 2):
            if isinstance(cases[i], str):
                yield cases[i].encode("utf-8", "surrogatepass")


def html_inputs():
    """The #data sections of html5lib's tree-construction files."""
    for path in glob.glob(os.path.join(HTML5LIB, "tree-construction", "*.dat")):
        data, inside = [], False
        for line in open(path, "rb"):
            if line.startswith(b"#data"):
                inside, data = True, []
            elif line.startswith(b"#errors") and inside:
                inside = False
                yield b"".join(data).rstrip(b"\n")
            elif inside:
                data.append(line)


# ImageMagick arguments of small images in each form the readers take apart.
IMAGE_FORMS = [
    ["-size", "17x9", "plasma:fractal", "png:{}"],
    ["-size", "17x9", "plasma:fractal", "-colors", "7", "-transparent", "white", "png8:{}"],
    ["-size", "5x3", "gradient:", "-depth", "16", "-colorspace", "gray", "png:{}"],
    ["-size", "17x9", "plasma:fractal", "-interlace", "PNG", "png:{}"],
    ["-size", "17x9", "plasma:fractal", "jpg:{}"],
    ["-size", "17x9", "plasma:fractal", "-colorspace", "gray", "jpg:{}"],
    ["-size", "17x9", "plasma:fractal", "-interlace", "JPEG", "jpg:{}"],
    ["-size", "17x9", "plasma:fractal", "-colorspace", "cmyk", "jpg:{}"],
    ["-size", "17x9", "plasma:fractal", "-colors", "13", "gif:{}"],
    ["-size", "17x9", "plasma:fractal", "-colors", "13", "-interlace", "GIF", "gif:{}"],
    ["-size", "17x9", "plasma:fractal", "-colors", "5", "-transparent", "white", "gif:{}"],
]


def image_inputs():
    """Small PNGs, JPEGs and GIFs made with ImageMagick, and SVG text."""
    yield b"<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><rect width='5' height='5'/></svg>"
    if not shutil.which("convert"):
        return
    with tempfile.TemporaryDirectory() as tmp:
        for i, form in enumerate(IMAGE_FORMS):
            path = os.path.join(tmp, str(i))
            args = [a.format(path) if "{}" in a else a for a in form]
            if subprocess.run(["convert"] + args, capture_output=True).returncode == 0:
                yield open(path, "rb").read()


def main():
    out = sys.argv[1]
    for text in css_inputs(["stylesheet", "rule_list", "declaration_list", "one_rule",
                            "one_declaration", "component_value_list", "one_component_value"]):
        write(out, "fuzz-css", text)
    for text in css_inputs(["color3", "color3_hsl", "color3_keywords", "color4", "An+B"]):
        # The first byte picks the length flags and the colour scheme.
        write(out, "fuzz-values", b"\0" + text)
    for text in html_inputs():
        # The first byte picks the parse options; 0 is the plain parse.
        write(out, "fuzz-html", b"\0" + text)
        write(out, "fuzz-html-fragment", b"\0" + text)
    for text in css_inputs(["stylesheet"]):
        write(out, "fuzz-selector", text.split(b"{")[0])
    for data in image_inputs():
        write(out, "fuzz-image", data)


if __name__ == "__main__":
    main()
