"""Headless Chromium for the reference writers (computed/make-expected, geometry/refresh).

A page is loaded with --dump-dom; a script appended to a copy of it writes its
results into <pre id="__out">, which out_text reads back. The window is sized
so that the viewport (innerWidth x innerHeight) is exactly the one asked for:
headless Chromium takes window chrome off the window size.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def browser(tool):
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("%s: chromium not found; install it with: apt-get install chromium" % tool)


def version(chromium):
    out = subprocess.run([chromium, "--version"], capture_output=True, text=True).stdout
    m = re.search(r"Chromium [0-9.]+", out)
    return m.group(0) if m else out.strip()


class Driver:
    """Runs pages at a viewport of width x height with the given extra switches and environment."""

    def __init__(self, tool, width=1024, height=768, switches=(), env=None):
        self.tool = tool
        self.chromium = browser(tool)
        self.switches = list(switches)
        self.env = env
        self.width, self.height = width, height
        self.window = (width, height)
        self.window = self._fit_window()

    def _command(self, tmp, page):
        cmd = [self.chromium, "--headless", "--disable-gpu", "--dump-dom",
               "--window-size=%d,%d" % self.window, "--force-device-scale-factor=1",
               "--user-data-dir=" + os.path.join(tmp, "profile")] + self.switches
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
        return cmd + ["file://" + page]

    def dump(self, page):
        with tempfile.TemporaryDirectory() as tmp:
            return subprocess.run(self._command(tmp, page), check=True, capture_output=True, text=True,
                                  env=self.env).stdout

    def _viewport(self):
        with tempfile.TemporaryDirectory() as tmp:
            probe = os.path.join(tmp, "probe.html")
            with open(probe, "w") as f:
                f.write("<!doctype html><body><script>document.body.textContent = "
                        "'viewport ' + innerWidth + ' ' + innerHeight</script>")
            m = re.search(r"viewport (\d+) (\d+)", self.dump(probe))
        if not m:
            raise SystemExit("%s: cannot measure the headless viewport" % self.tool)
        return int(m.group(1)), int(m.group(2))

    def _fit_window(self):
        for _ in range(3):
            w, h = self._viewport()
            if (w, h) == (self.width, self.height):
                return self.window
            self.window = (self.window[0] + self.width - w, self.window[1] + self.height - h)
        w, h = self._viewport()
        if (w, h) != (self.width, self.height):
            raise SystemExit("%s: the viewport is %dx%d, not %dx%d; nothing written"
                             % (self.tool, w, h, self.width, self.height))
        return self.window

    def screenshot(self, page, out):
        """Writes the viewport of the page at path as a PNG to out. A screenshot's
        viewport is the whole window, so the window is the asked size."""
        with tempfile.TemporaryDirectory() as tmp:
            size = "--window-size=%d,%d" % (self.width, self.height)
            cmd = [size if c.startswith("--window-size=") else c
                   for c in self._command(tmp, page) if c != "--dump-dom"]
            cmd.insert(-1, "--screenshot=" + os.path.abspath(out))
            subprocess.run(cmd, check=True, capture_output=True, env=self.env)

    def run_script(self, path, script):
        """The page at path with script appended: the text its script put into <pre id="__out">."""
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, os.path.basename(path))
            with open(copy, "w", encoding="utf-8") as f:
                f.write(text + script)
            dom = self.dump(copy)
        m = re.search(r'<pre id="__out">(.*?)</pre>', dom, re.S)
        if not m:
            raise SystemExit("%s: %s: no results in the dump" % (self.tool, path))
        return unescape(m.group(1))


FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>
"""


def box_font_env(tmp):
    """An environment whose fonts.conf lists only the box font, written below tmp."""
    fonts = os.path.join(tmp, "fonts")
    os.makedirs(fonts)
    make = os.path.join(os.path.dirname(os.path.abspath(__file__)), "geometry", "make-box-font")
    subprocess.run([make, os.path.join(fonts, "box.ttf")], check=True)
    conf = os.path.join(tmp, "fonts.conf")
    with open(conf, "w") as f:
        f.write(FONTS_CONF % (fonts, os.path.join(tmp, "cache")))
    env = dict(os.environ)
    env["FONTCONFIG_FILE"] = conf
    return env


def unescape(text):
    return (text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"')
            .replace("&#39;", "'").replace("&amp;", "&"))
