"""Drives the real executable under Xvfb the way a person would.

Each App runs in its own Xvfb, with its own runtime directory (where the launcher
extracts the package and the font file goes), SDL's disk audio driver writing
the sound to a file, and the runtime's trace of property writes in a file, so a
test can ask what the display shows without reading pixels. The settings file
and the saved countdown live in XDG config and state directories inside the
runtime directory: no test reads the machine's own settings.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from PIL import Image

BUILD = os.environ.get("QHSY_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
# QHSY_EXE names another copy to drive (the installed /usr/bin/qhsy-timeout).
EXE = os.path.abspath(os.environ.get("QHSY_EXE") or os.path.join(BUILD, "qhsy-timeout"))

# Unit IDs of the countdown window that the tests look at.
LABEL_H, LABEL_M, LABEL_S, LABEL_MS = 0x16010019, 0x1601001A, 0x1601001B, 0x1601001C
TITLE = 0x16010002
BUTTON_START, BUTTON_STOP = 0x16010012, 0x16010013
BUTTON_CLOSE, BUTTON_SWITCH, BUTTON_MINIMISE = 0x160101DE, 0x160123DD, 0x160101DF
UNLOCK_ENTRY, TIMER = 0x16012488, 0x1601013F
# Property numbers as the trace shows them.
VISIBLE, CAPTION, CONTENT, INTERVAL, TEXT_COLOUR = 5, 8, 8, 8, 14

# Screen positions at 1920 x 1080 (the layout the created handler computes).
H_FIELD, M_FIELD, S_FIELD, MS_FIELD = (608, 541), (862, 541), (1116, 541), (1326, 576)
START, STOP = (660, 851), (1260, 851)
CLOSE, SWITCH, MINIMISE = (1878, 42), (1848, 42), (1818, 42)
TITLE_LINE = (960, 230)
# Where each digit of the unlock code is clicked while locked: the display's groups.
UNLOCK_DIGITS = {1: MS_FIELD, 2: (1116, 615), 3: (862, 615), 4: (608, 615)}
# The four digit groups with the colons between them, and the hours alone, as
# boxes (left, top, right, bottom).
DIGITS_BOX, HOURS_BOX = (497, 461, 1420, 621), (497, 461, 720, 621)


def key(digit):
    """Centre of the keypad key for a digit (key 10 enters 0)."""
    n = 10 if digit == 0 else digit
    return (641 + 70 * (n - 1), 678)


def wall_time(trace_ms):
    """The wall-clock time (seconds since the epoch) of a trace time: both
    clocks read now, the trace's being CLOCK_MONOTONIC like time.monotonic."""
    return time.time() - time.monotonic() + trace_ms / 1000


def wait_for(predicate, timeout=10.0, step=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


class Display:
    """An Xvfb of its own. -noreset: a server resets when its last client
    leaves, and refuses connections meanwhile; an app started just as
    xdotool or an earlier app left would find no display."""

    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"],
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

    def resources(self, text):
        """Merges X resources (such as "Xft.dpi: 192") into the server's."""
        subprocess.run(["xrdb", "-merge"], input=text, env={**os.environ, **self.env()}, check=True, text=True)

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


MULTI_DISPLAY_X = os.path.join(os.path.dirname(os.path.abspath(__file__)), "multi-display-x.sh")


def multi_display_missing():
    """Why the multi-display server cannot run here, or None."""
    if os.geteuid() != 0:
        return "Xorg with the dummy driver needs root"
    if not shutil.which("Xorg") or not shutil.which("xrandr"):
        return "Xorg or xrandr is not installed"
    if not any(os.path.exists(os.path.join(d, "dummy_drv.so"))
               for d in ("/usr/lib/xorg/modules/drivers", "/usr/lib64/xorg/modules/drivers")):
        return "the Xorg dummy driver is not installed"
    return None


class MultiDisplay(Display):
    """A real X server (Xorg, dummy driver) whose RandR outputs DUMMY0,
    DUMMY1, ... are separate displays side by side, the first the primary;
    outputs can be unplugged and plugged while a test runs. Numbered from :60
    up, clear of the Xvfb servers, which take the lowest free numbers."""

    def __init__(self, sizes=("1920x1080", "1280x720")):
        self.sizes = sizes
        self.width, self.height = map(int, sizes[0].split("x"))
        number = next(n for n in range(60, 200)
                      if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        self.name = f":{number}"
        out = subprocess.run([MULTI_DISPLAY_X, "start", self.name, "+".join(sizes)], check=True,
                             capture_output=True, text=True, timeout=60).stdout
        self.pid = int(out.split()[-1])

    def bounds(self):
        """(x, y, w, h) of each display, in the order the sizes were given."""
        out, x = [], 0
        for size in self.sizes:
            w, h = map(int, size.split("x"))
            out.append((x, 0, w, h))
            x += w
        return out

    def unplug(self, output):
        subprocess.run([MULTI_DISPLAY_X, "unplug", self.name, output], check=True, capture_output=True)

    def plug(self, output, geometry):
        subprocess.run([MULTI_DISPLAY_X, "plug", self.name, output, geometry], check=True, capture_output=True)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        wait_for(lambda: not os.path.exists(f"/proc/{self.pid}"), 10, what="Xorg to end")


class ManagedDisplay(Display):
    """An Xvfb with a classic window manager (openbox) managing its windows."""

    def __init__(self, width=1920, height=1080):
        super().__init__(width, height)
        self.manager = subprocess.Popen(["openbox"], env={**os.environ, **self.env()}, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        # openbox has taken the screen once it has announced itself.
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env={**os.environ, **self.env()},
            capture_output=True, text=True).stdout, 10, what="openbox")

    def close(self):
        self.manager.terminate()
        self.manager.wait()
        super().close()


def weston_missing():
    """Why weston with XWayland cannot run here, or None."""
    if not shutil.which("weston") or not shutil.which("Xwayland"):
        return "weston or Xwayland is not installed"
    if not glob.glob("/usr/lib/*/libweston-*/headless-backend.so"):
        return "weston's headless backend is not installed"
    return None


class WestonDisplay(Display):
    """weston's headless backend with XWayland: an X display whose windows a
    Wayland compositor manages, as on a desktop that runs X programs through
    XWayland. weston takes the first free X display number."""

    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        self.dir = tempfile.mkdtemp(prefix="qhsy-weston-")
        os.chmod(self.dir, 0o700)
        log = os.path.join(self.dir, "weston.log")
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--xwayland", f"--width={width}", f"--height={height}",
             "--socket=wayland-qhsy", "--idle-time=0", f"--log={log}"],
            env={**os.environ, "XDG_RUNTIME_DIR": self.dir}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            try:
                with open(log) as f:
                    found = re.search(r"xserver listening on display (:\d+)", f.read())
            except FileNotFoundError:
                return None
            return found.group(1) if found else None
        self.name = wait_for(listening, 20, what="weston's X server")

    def close(self):
        super().close()
        shutil.rmtree(self.dir, ignore_errors=True)


def program_env(runtime_dir):
    """The environment of one run: the machine's, less its QHSY_ settings
    variables, with XDG directories of its own under runtime_dir."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("QHSY_")}
    env.update({"XDG_RUNTIME_DIR": runtime_dir,
                "XDG_CACHE_HOME": os.path.join(runtime_dir, "cache"),
                "XDG_CONFIG_HOME": os.path.join(runtime_dir, "config"),
                "XDG_STATE_HOME": os.path.join(runtime_dir, "state")})
    return env


# Started as root, a program can run as this unprivileged user instead, as
# on a room's PC: Xlib, for one, keeps no compose cache for root.
USER_ID = 65534
AS_ROOT = os.geteuid() == 0


def as_user(cmd):
    return ["setpriv", f"--reuid={USER_ID}", f"--regid={USER_ID}", "--clear-groups", "--", *cmd] if AS_ROOT else cmd


def user_dir(prefix, base=None):
    """A new temporary directory of that user's alone (under base, else the temporary folder)."""
    d = tempfile.mkdtemp(prefix=prefix, dir=base)
    os.chmod(d, 0o700)
    if AS_ROOT:
        os.chown(d, USER_ID, USER_ID)
    return d


def run_to_exit(args, timeout=30, extra_env=None):
    """A run with no display that is expected to end by itself (--help, a
    refused setting and the like): its exit code, stdout and stderr."""
    with tempfile.TemporaryDirectory(prefix="qhsy-e2e-") as runtime_dir:
        env = program_env(runtime_dir)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra_env or {})
        return subprocess.run([EXE, *args], env=env, capture_output=True, text=True, timeout=timeout)


def top_windows(display):
    """{name: id} of the root's children (a message box has no class, which
    xdotool's search passes over)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env={**os.environ, **display.env()}, check=True,
                          capture_output=True, text=True).stdout
    return {name: wid for wid, name in re.findall(r'^\s+(0x[0-9a-f]+) "(.*)":', tree, re.M)}


class App:
    """One run of build/qhsy-timeout, or of another command that runs it (the
    Windows twin under Wine: its trace path is given as a Windows path).
    settings: key/value pairs written to the [timer] section of the settings
    file in the app's XDG config directory before it starts; args: options."""

    def __init__(self, display, runtime_dir=None, extra_env=None, command=None, windows=False,
                 settings=None, args=(), log_dir=None):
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
        env = {**program_env(self.runtime_dir), **display.env(),
               "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.audio,
               "QHSY_TRACE": ("Z:" if windows else "") + self.trace}
        env.update(extra_env or {})
        self.settings_file = os.path.join(env["XDG_CONFIG_HOME"], "qhsy-timeout", "settings.ini")
        self.state_file = os.path.join(env["XDG_STATE_HOME"], "qhsy-timeout", "countdown.state")
        if settings is not None:
            os.makedirs(os.path.dirname(self.settings_file), exist_ok=True)
            with open(self.settings_file, "w") as f:
                f.write("[timer]\n" + "".join(f"{k} = {v}\n" for k, v in settings.items()))
        self.stderr_path = os.path.join(log_dir, f"stderr-{time.monotonic_ns()}.log")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen(command or [EXE, *args], env=env, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr)
        self.window = None

    def wait_window(self, timeout=30):
        def find():
            if self.proc.poll() is not None:
                raise AssertionError(f"exited early with {self.proc.returncode}: {self.stderr_text()}")
            ids = self.display.search("--onlyvisible", "--pid", self.proc.pid)
            # The program's window is made before any mirror of it.
            return min(ids, key=lambda i: int(i)) if ids else None
        try:
            self.window = wait_for(find, timeout, what="the window")
            wait_for(lambda: self.caption(TITLE), timeout, what="the created handler")
            # The window is shown with its first frame, which draws all of it.
            wait_for(self.frames, timeout, what="the first frame")
        except AssertionError as e:
            raise AssertionError(f"{e}; running={self.proc.poll() is None}; stderr: {self.stderr_text()}")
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

    def writes(self, unit, prop, since=0):
        """(trace ms, value) of each write of a unit's property, from `since` on."""
        prefix = f"write {unit:08X} {prop} "
        out = []
        for line in self.trace_lines():
            ms, _, rest = line.partition(" ")
            if rest.startswith(prefix) and int(ms) >= since:
                out.append((int(ms), rest[len(prefix):]))
        return out

    def frames(self):
        """Trace ms of each frame presented (its line follows the frame's
        writes; under Wine the lines end in CR)."""
        return [int(ms) for ms, _, rest in (line.partition(" ") for line in self.trace_lines())
                if rest.rstrip("\r") == "frame"]

    def plays(self):
        """(trace ms, bytes) of each sound started."""
        return [(int(ms), int(size)) for ms, what, size in
                (line.split(" ") for line in self.trace_lines() if " play " in line)]

    def remaining(self):
        """(trace ms, remaining ms) each time a tick wrote the milliseconds,
        which it writes last: the display read back as a time."""
        shown, out = {}, []
        labels = {LABEL_H: 3_600_000, LABEL_M: 60_000, LABEL_S: 1000, LABEL_MS: 1}
        prefixes = {f"write {u:08X} {CAPTION} ": u for u in labels}
        for line in self.trace_lines():
            ms, _, rest = line.partition(" ")
            for prefix, unit in prefixes.items():
                if rest.startswith(prefix):
                    shown[unit] = rest[len(prefix):]
                    if unit == LABEL_MS and len(shown) == 4 and all(v.isdigit() for v in shown.values()):
                        out.append((int(ms), sum(int(shown[u]) * f for u, f in labels.items())))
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


class E2E(unittest.TestCase):
    """A test with its own Xvfb; the apps it starts are ended and removed after it."""
    width, height = 1920, 1080

    def make_display(self):
        return Display(self.width, self.height)

    def setUp(self):
        self.display = self.make_display()
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.cleanup()
        self.display.close()

    def start(self, **kw):
        app = App(self.display, **kw)
        self.apps.append(app)
        app.wait_window()
        return app

    def click(self, pos, repeat=1):
        """Clicks and returns: the program handles its input in order, and
        what a test reads next it waits for in the trace or on the screen."""
        self.display.click(*pos, repeat=repeat)

    def enter(self, field, digits):
        self.click(field)
        for d in digits:
            self.click(key(d))

    def screenshot_where(self, check, timeout=10):
        """The first screenshot for which check(shot) raises no AssertionError:
        a window moved, resized or mirrored is drawn anew a few frames later.
        At the timeout, check's own failure."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.display.screenshot()
            try:
                check(shot)
                return shot
            except AssertionError:
                if time.monotonic() >= deadline:
                    raise

    def digits_ink(self, rgb, box=DIGITS_BOX):
        """Pixels of exactly this colour where the digits are."""
        return sum(1 for p in self.display.screenshot().crop(box).getdata() if p == rgb)

    def running(self, app):
        """The display read back as times while a countdown runs (the zeros
        shown before it are not)."""
        return wait_for(lambda: [(ms, r) for ms, r in app.remaining() if r > 0], 10, what="the countdown to run")
