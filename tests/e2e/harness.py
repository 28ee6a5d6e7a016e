"""Drives the real executable under Xvfb the way a person would.

Each App runs in its own Xvfb, with its own runtime directory (where the launcher
extracts the package and the font file goes), SDL's disk audio driver writing
the sound to a file, and the runtime's trace of property writes in a file, so a
test can ask what the display shows without reading pixels.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time

from PIL import Image

BUILD = os.environ.get("QHSY_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
EXE = os.path.abspath(os.path.join(BUILD, "qhsy-timeout"))

# Unit IDs of the countdown window that the tests look at.
LABEL_H, LABEL_M, LABEL_S, LABEL_MS = 0x16010019, 0x1601001A, 0x1601001B, 0x1601001C
TITLE = 0x16010002
BUTTON_START, BUTTON_STOP = 0x16010012, 0x16010013
BUTTON_CLOSE, BUTTON_SWITCH, BUTTON_MINIMISE = 0x160101DE, 0x160123DD, 0x160101DF


def wait_for(predicate, timeout=10.0, step=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


class Display:
    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.name = ":" + f.readline().strip()

    def env(self):
        return {"DISPLAY": self.name}

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env={**os.environ, **self.env()},
                              check=True, capture_output=True, text=True).stdout

    def search(self, *args):
        """Window ids that xdotool search finds (none: an empty list)."""
        try:
            return self.xdotool("search", *args).split()
        except subprocess.CalledProcessError:
            return []

    def click(self, x, y, repeat=1):
        self.xdotool("mousemove", x, y, "click", "--repeat", repeat, "--delay", 80, 1)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 50, text)

    def screenshot(self):
        png = subprocess.run(["import", "-window", "root", "png:-"], env={**os.environ, **self.env()},
                             check=True, capture_output=True).stdout
        path = tempfile.mktemp(suffix=".png")
        with open(path, "wb") as f:
            f.write(png)
        img = Image.open(path).convert("RGB")
        os.unlink(path)
        return img

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class App:
    """One run of build/qhsy-timeout, or of another command that runs it (the
    Windows twin under Wine: its trace path is given as a Windows path)."""

    def __init__(self, display, runtime_dir=None, extra_env=None, command=None, windows=False, log_dir=None):
        """log_dir: where the trace, stderr and sound go (default: the runtime
        directory; another one when that cannot be written)."""
        self.display = display
        self.own_dir = runtime_dir is None
        self.runtime_dir = runtime_dir or tempfile.mkdtemp(prefix="qhsy-e2e-")
        if log_dir is None:
            os.chmod(self.runtime_dir, 0o700)
        log_dir = log_dir or self.runtime_dir
        self.audio = os.path.join(log_dir, "audio.raw")
        self.trace = os.path.join(log_dir, f"trace-{time.monotonic_ns()}.log")
        env = {**os.environ, **display.env(),
               "XDG_RUNTIME_DIR": self.runtime_dir,
               "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.audio,
               "QHSY_TRACE": ("Z:" if windows else "") + self.trace}
        env.update(extra_env or {})
        self.stderr_path = os.path.join(log_dir, f"stderr-{time.monotonic_ns()}.log")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen(command or [EXE], env=env, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.window = None

    def wait_window(self, timeout=30):
        def find():
            if self.proc.poll() is not None:
                raise AssertionError(f"exited early with {self.proc.returncode}: {self.stderr_text()}")
            ids = self.display.search("--onlyvisible", "--pid", self.proc.pid)
            return ids[0] if ids else None
        try:
            self.window = wait_for(find, timeout, what="the window")
            wait_for(lambda: self.caption(TITLE), timeout, what="the created handler")
        except AssertionError as e:
            raise AssertionError(f"{e}; running={self.proc.poll() is None}; stderr: {self.stderr_text()}")
        time.sleep(0.3)  # the first frame
        return self.window

    def geometry(self):
        out = self.display.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    # The trace: one line per property write: "<ms> write <unit> <property> <value>".
    def trace_lines(self):
        try:
            with open(self.trace, encoding="utf-8", errors="replace") as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def writes(self, unit, prop):
        prefix = f"write {unit:08X} {prop} "
        out = []
        for line in self.trace_lines():
            ms, _, rest = line.partition(" ")
            if rest.startswith(prefix):
                out.append((int(ms), rest[len(prefix):]))
        return out

    def caption(self, unit):
        w = self.writes(unit, 8)
        return w[-1][1] if w else None

    def visible(self, unit, default=True):
        w = self.writes(unit, 5)
        return (w[-1][1] == "1") if w else default

    def display_text(self):
        return ":".join(self.caption(u) or "" for u in (LABEL_H, LABEL_M, LABEL_S)) + "." + (self.caption(LABEL_MS) or "")

    def close(self, timeout=10):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr.close()

    def cleanup(self):
        self.close()
        if self.own_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
