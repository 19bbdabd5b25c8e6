#!/usr/bin/env python3
# Writes the hostile pages and images of hostile.sh into a folder.
import os, random, struct, subprocess, sys, zlib

out = sys.argv[1]
depth = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000


def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


kinds = {"div": ("<div>", "x", "</div>"), "span": ("<span>", "x", "</span>"), "b": ("<b>", "x", "</b>"),
         "table": ("<table><tr><td>", "x", "</td></tr></table>"),
         "svg-g": ("<g>", "<rect width=9 height=9 />", "</g>")}
for name, (o, leaf, c) in kinds.items():
    head, tail = ("<!DOCTYPE html><svg width=50 height=50>", "</svg>") if name == "svg-g" else ("<!DOCTYPE html>", "")
    put("deep-%s.html" % name, head + o * depth + leaf + c * depth + tail)

# 600,000 nested divs as a gzip answer of a few KiB.
c = zlib.compressobj(9, zlib.DEFLATED, 31)
put("deep.html.gz", c.compress(b"<!DOCTYPE html>" + b"<div>" * 600000) + c.flush())

# 50 bytes, taller than 2^31 px.
put("tall.html", "<div style=height:3e9px></div><p>end of the page")


def gif_header(w, h):  # logical screen, a two-colour table and one tiny frame
    return (b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff" +
            b"," + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02\x02\x44\x01\x00;")


put("bomb.gif", gif_header(16384, 16384))
put("gif-bombs.html", "<!DOCTYPE html>" + "<img src=bomb.gif width=16 height=16>" * 8)
put("gif-small.gif", gif_header(1, 1))
put("gif-small.html", "<!DOCTYPE html>" + "<img src=gif-small.gif width=16 height=16>" * 8)


def png_of(w, h):  # one grey row repeated, deflated
    raw = zlib.compress((b"\0" + b"\x80" * w) * h, 9)
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", raw) + chunk(b"IEND", b""))


put("big.png", png_of(16384, 16384))
put("png-big.html", "<!DOCTYPE html><img src=big.png width=64 height=64>")


# JPEG through ImageMagick: a 16384^2 progressive one and a progressive one
# whose last scan is repeated until it has 20,000.
def convert(args, name):
    try:
        subprocess.run(["convert"] + args + [os.path.join(out, name)], check=True, capture_output=True)
        return True
    except (OSError, subprocess.CalledProcessError):
        return False


if convert(["-size", "16384x16384", "xc:gray", "-interlace", "JPEG", "-quality", "10"], "big.jpg"):
    put("jpeg-big.html", "<!DOCTYPE html><img src=big.jpg width=64 height=64>")
if convert(["-size", "640x480", "plasma:", "-interlace", "JPEG"], "prog.jpg"):
    data = open(os.path.join(out, "prog.jpg"), "rb").read()
    starts = [i for i in range(len(data) - 1) if data[i:i + 2] == b"\xff\xda"] + [len(data) - 2]
    # The smallest scan with the tables before the next one, repeated.
    scan = min((data[a:b] for a, b in zip(starts, starts[1:])), key=len)
    put("scans.jpg", data[:-2] + scan * (20000 - len(starts) + 1) + b"\xff\xd9")
    put("jpeg-scans.html", "<!DOCTYPE html><img src=scans.jpg>")

random.seed(1)
for n in (100000, 200000, 400000):
    d = " ".join(["M0 0"] + ["L%d %d" % (random.randint(0, 400), random.randint(0, 400)) for _ in range(n)])
    put("path-%d.html" % n, "<!DOCTYPE html><svg width=400 height=400><path d='%s'/></svg>" % d)

names = " ".join("c%d" % i for i in range(10000))
put("counters.html", "<!DOCTYPE html><style>div{counter-reset:%s}div::before{content:counters(c9999,'.')}</style>"
    % names + "<div>" * 1000 + "x")
