"""End-to-end tests of build/qhsy-timeout under Xvfb, driven by real clicks."""
import glob
import os
import shutil
import struct
import tempfile
import time
import unittest

from PIL import Image, ImageChops

import harness
from harness import (App, Display, E2E, top_windows, wait_for, CAPTION, VISIBLE, LABEL_H, LABEL_M, LABEL_S, LABEL_MS, TITLE,
                     BUTTON_START, BUTTON_STOP, BUTTON_CLOSE, BUTTON_SWITCH, BUTTON_MINIMISE,
                     M_FIELD, S_FIELD, START, STOP, CLOSE, SWITCH, TITLE_LINE, UNLOCK_DIGITS)

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


def loud_runs(path, rate, min_gap_s=0.25):
    """Spans (start_s, end_s) where the S16 stereo stream at rate is not silent."""
    with open(path, "rb") as f:
        data = f.read()
    frames = len(data) // 4
    window = rate // 100  # 10 ms
    runs, start, quiet = [], None, 0
    for i in range(0, frames - window, window):
        chunk = struct.unpack_from(f"<{window * 2}h", data, i * 4)
        loud = max(abs(v) for v in chunk) > 300
        t = i / rate
        if loud:
            if start is None:
                start = t
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet * 0.01 >= min_gap_s:
                runs.append((start, t - quiet * 0.01))
                start, quiet = None, 0
    if start is not None:
        runs.append((start, frames / rate))
    return runs


class StartUp(E2E):
    def test_package_extracted_window_fills_screen_idle_screen_drawn(self):
        app = self.start()
        extracted = os.path.join(app.runtime_dir, "E_N60005", "krnln.fne")
        self.assertTrue(os.path.isfile(extracted))
        self.assertEqual(app.geometry(), (0, 0, 1920, 1080))
        self.assertEqual(app.display_text(), "00:00:00.000")
        shot = self.display.screenshot()
        shot.save(os.path.join(harness.BUILD, "e2e-idle-1920x1080.png"))
        # The ground is black; the title, the digits and both big buttons draw white ink.
        self.assertEqual(shot.getpixel((5, 1075)), (0, 0, 0))
        regions = {"title": (300, 202, 1620, 258), "hours": (497, 461, 720, 621),
                   "start": (510, 801, 810, 901), "stop": (1110, 801, 1410, 901)}
        for name, box in regions.items():
            ink = sum(1 for p in shot.crop(box).getdata() if max(p) > 128)
            self.assertGreater(ink, 200, name)
        # The keypad frame is hidden until a field is opened.
        keypad = shot.crop((605, 642, 1315, 714))
        self.assertEqual(max(max(p) for p in keypad.getdata()), 0)
        # With no settings file the screen is the one the README shows, to the pixel.
        self.assertFalse(os.path.exists(app.settings_file))
        with Image.open(os.path.join(DOCS, "idle-1920x1080.png")) as docs:
            diff = ImageChops.difference(shot, docs.convert("RGB"))
        self.assertIsNone(diff.getbbox(), f"differs from docs/idle-1920x1080.png in {diff.getbbox()}")


class LargeTextDesktop(E2E):
    """GNOME's large text sets Xft.dpi to 120: that is bigger text, not a
    scale, and the timer stays the plain 1:1 screen."""

    def make_display(self):
        display = Display(self.width, self.height)
        display.resources("Xft.dpi: 120\n")
        return display

    def test_the_idle_screen_is_the_plain_one_to_the_pixel(self):
        app = self.start()
        self.assertEqual(app.geometry(), (0, 0, 1920, 1080))
        shot = self.display.screenshot()
        with Image.open(os.path.join(DOCS, "idle-1920x1080.png")) as docs:
            diff = ImageChops.difference(shot, docs.convert("RGB"))
        self.assertIsNone(diff.getbbox(), f"differs from docs/idle-1920x1080.png in {diff.getbbox()}")


class CacheHome(E2E):
    """Run as a user, not as root: the compose table of the display's input
    method is compiled into the cache home once and mapped from there at the
    next start; a compose cache the user keeps is left as it is."""

    def start_as_user(self, home, **env):
        d = harness.user_dir("qhsy-e2e-")
        self.addCleanup(shutil.rmtree, d, True)
        env = {"HOME": home, "XDG_CACHE_HOME": os.path.join(home, ".cache"), **env}
        return self.start(runtime_dir=d, command=harness.as_user([harness.EXE]), extra_env=env)

    def home(self):
        home = harness.user_dir("qhsy-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        return home

    @staticmethod
    def files(folder):
        """What is there beside the remembered font choices."""
        return sorted(p for p in glob.glob(os.path.join(folder, "*")) if not p.endswith("font-matches"))

    def test_compiled_once_then_mapped(self):
        home = self.home()
        ours = os.path.join(home, ".cache", "qhsy-timeout")
        first = self.start_as_user(home)
        [table] = wait_for(lambda: self.files(ours), what="the compiled compose table")
        written = os.stat(table)
        self.assertEqual(written.st_mode & 0o777, 0o600)
        first.cleanup()
        second = self.start_as_user(home)
        with open(f"/proc/{second.proc.pid}/maps") as f:
            self.assertIn(table, f.read())
        self.assertEqual(os.stat(table).st_mtime_ns, written.st_mtime_ns)
        self.assertEqual(second.display_text(), "00:00:00.000")

    def test_a_cache_of_the_users_own_is_used(self):
        for how in ("XCOMPOSECACHE", "~/.compose-cache"):
            with self.subTest(how):
                home = self.home()
                own = harness.user_dir("qhsy-e2e-compose-") if how == "XCOMPOSECACHE" \
                    else os.path.join(home, ".compose-cache")
                if how == "XCOMPOSECACHE":
                    self.addCleanup(shutil.rmtree, own, True)
                    app = self.start_as_user(home, XCOMPOSECACHE=own)
                else:
                    os.mkdir(own, 0o700)
                    if harness.AS_ROOT:
                        os.chown(own, harness.USER_ID, harness.USER_ID)
                    app = self.start_as_user(home)
                wait_for(lambda: self.files(own), what="the compose table in the user's own cache")
                self.assertEqual(self.files(os.path.join(home, ".cache", "qhsy-timeout")), [])
                app.cleanup()


class TypicalCountdown(E2E):
    def test_type_start_stop_resume_and_ring(self):
        app = self.start()
        self.enter(M_FIELD, [1, 5])
        self.click(START)
        wait_for(lambda: app.caption(LABEL_M) == "14", 5, what="the countdown to run")
        self.assertFalse(app.visible(BUTTON_START))
        before = app.display_text()
        wait_for(lambda: app.display_text() != before, 3, what="the digits to move")
        self.click(STOP)
        wait_for(lambda: app.visible(BUTTON_START, False), 3, what="the stop")
        stopped_at = app.writes(BUTTON_START, VISIBLE)[-1][0]
        frozen = app.display_text()
        # Four ticks' time after the stop, on the trace's clock: no digit moved.
        wait_for(lambda: time.monotonic() * 1000 >= stopped_at + 200, 3, what="four ticks' time")
        for unit in (LABEL_H, LABEL_M, LABEL_S, LABEL_MS):
            self.assertEqual(app.writes(unit, CAPTION, stopped_at + 1), [], f"{unit:08X} moved from {frozen}")
        # A second stop clears the display.
        self.click(STOP)
        wait_for(lambda: app.display_text() == "00:00:00.000", 3, what="the cleared display")
        # Then a one-second countdown rings.
        self.enter(S_FIELD, [1])
        self.click(START)
        wait_for(lambda: not app.visible(BUTTON_START, True), 3, what="the start")
        wait_for(lambda: app.visible(BUTTON_START, False), 5, what="the end")
        self.assertEqual(app.display_text(), "00:00:00.000")
        self.assertTrue(app.visible(BUTTON_CLOSE))
        # The alarm: the signal, 0.7 s, the announcement, 0.7 s, the announcement,
        # each clip started by a play of its own and heard in the sound device.
        wait_for(lambda: len(app.plays()) >= 3, 15, what="the alarm's three clips")
        rate = int(os.environ.get("QHSY_E2E_AUDIO_RATE", "44100"))
        runs = wait_for(lambda: (lambda r: r if len(r) >= 3 else None)(loud_runs(app.audio, rate)), 15,
                        what="three loud runs in the sound device's file")
        signal_len = runs[0][1] - runs[0][0]
        self.assertAlmostEqual(signal_len, 1.3, delta=0.3)


class Bar(E2E):
    def test_bar_during_countdown_and_back_at_the_end(self):
        app = self.start()
        self.enter(S_FIELD, [3])
        self.click(START)
        wait_for(lambda: app.caption(LABEL_S) in ("02", "01"), 4, what="the countdown")
        self.click(SWITCH)
        wait_for(lambda: app.geometry() == (810, 0, 300, 40), 3, what="the bar")
        wait_for(lambda: app.geometry() == (0, 0, 1920, 1080), 6, what="full screen at the end")
        self.assertEqual(app.display_text(), "00:00:00.000")


class Lock(E2E):
    def test_double_click_locks_and_the_code_unlocks(self):
        app = self.start(extra_env={"QHSY_UNLOCK_CODE": "241314"})
        self.enter(M_FIELD, [5])
        self.click(START)
        wait_for(lambda: app.caption(LABEL_M) == "04", 4, what="the countdown")
        self.click(TITLE_LINE, repeat=2)
        wait_for(lambda: not app.visible(BUTTON_STOP), 3, what="the lock")
        self.assertFalse(app.visible(TITLE))
        for d in "241314":
            self.click(UNLOCK_DIGITS[int(d)])
        wait_for(lambda: app.visible(BUTTON_STOP), 3, what="the unlock")
        self.assertTrue(app.visible(TITLE) and app.visible(BUTTON_SWITCH) and app.visible(BUTTON_MINIMISE))

    def test_with_no_settings_lock_unlock_and_end_write_only_the_programs_properties(self):
        """The plain timer writes the properties its units have always had
        (geometry, visibility, captions, contents, fonts, interval, outline,
        and the window's ground, state, dragging and stay-on-top), in
        particular nothing for the menu at lock, unlock or the end."""
        app = self.start()
        self.enter(S_FIELD, [4])
        self.click(START)
        wait_for(lambda: app.caption(LABEL_S) in ("03", "02"), 4, what="the countdown")
        self.click(TITLE_LINE, repeat=2)
        wait_for(lambda: not app.visible(BUTTON_STOP), 3, what="the lock")
        for d in "241314":
            self.click(UNLOCK_DIGITS[int(d)])
        wait_for(lambda: app.visible(BUTTON_STOP), 3, what="the unlock")
        wait_for(lambda: app.plays(), 8, what="the end")
        self.assertFalse(os.path.exists(app.settings_file))
        window, units = {0, 1, 2, 3, 10, 18, 27, 29}, {0, 1, 2, 3, 5, 8, 12, 13, 15}
        for line in app.trace_lines():
            parts = line.split(" ")
            if len(parts) >= 4 and parts[1] == "write":
                allowed = window if parts[2] == "06010000" else units
                self.assertIn(int(parts[3]), allowed, line)

    def test_an_unusable_code_is_refused_at_start(self):
        app = App(self.display, extra_env={"QHSY_UNLOCK_CODE": "123456"})
        self.apps.append(app)
        wait_for(lambda: "QHSY_UNLOCK_CODE" in app.stderr_text(), 20, what="the message")
        # The same message in a box; no countdown window is made. Its OK button
        # (Return, in the box's window) closes it and the program ends with 1.
        self.assertIsNone(app.caption(TITLE))
        box = wait_for(lambda: top_windows(self.display).get("Error"), 10, what="the box's window")
        self.display.xdotool("windowfocus", "--sync", box, "key", "Return")
        self.assertEqual(app.proc.wait(10), 1)


class Close(E2E):
    def font_file(self, app):
        return glob.glob(os.path.join(app.runtime_dir, "**", "LCD-BOLD.TTF"), recursive=True)

    def test_close_exits_and_removes_the_font_file(self):
        app = self.start()
        self.assertTrue(self.font_file(app))
        self.click(CLOSE)
        self.assertEqual(app.proc.wait(10), 0)
        self.assertFalse(self.font_file(app))

    def test_second_start_after_a_kill_replaces_the_stale_font(self):
        first = self.start()
        stale = self.font_file(first)[0]
        first.proc.kill()
        first.proc.wait()
        with open(stale, "wb") as f:
            f.write(b"stale")
        second = self.start(runtime_dir=first.runtime_dir)
        self.assertGreater(os.path.getsize(stale), 1000)
        self.assertEqual(second.geometry(), (0, 0, 1920, 1080))


class TwoCopies(E2E):
    def test_two_copies_at_once_both_run(self):
        shared = self.enterContext(tempfile.TemporaryDirectory(prefix="qhsy-e2e-"))
        a = App(self.display, runtime_dir=shared)
        b = App(self.display, runtime_dir=shared)
        self.apps += [a, b]
        a.wait_window()
        b.wait_window()
        files = sorted(os.listdir(os.path.join(shared, "E_N60005")))
        self.assertEqual(files, ["krnln.fne"])
        size = os.path.getsize(os.path.join(shared, "E_N60005", "krnln.fne"))
        self.assertGreater(size, 10000)


class WallClock(E2E):
    def test_clock_set_forward_and_back_changes_the_remaining_time(self):
        lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
        if not os.path.exists(lib):
            self.skipTest("libfaketime is not installed")
        stamp = os.path.join(self.enterContext(tempfile.TemporaryDirectory(prefix="qhsy-e2e-")), "faketime")
        with open(stamp, "w") as f:
            f.write("+0s\n")
        app = self.start(extra_env={"LD_PRELOAD": lib, "FAKETIME_TIMESTAMP_FILE": stamp,
                                    "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
        self.enter(M_FIELD, [5])
        self.click(START)
        wait_for(lambda: app.caption(LABEL_M) == "04", 4, what="the countdown")
        with open(stamp, "w") as f:
            f.write("+60s\n")
        wait_for(lambda: app.caption(LABEL_M) == "03", 3, what="one minute less")
        with open(stamp, "w") as f:
            f.write("-60s\n")
        wait_for(lambda: app.caption(LABEL_M) == "05", 3, what="one minute more")


class OddScreen(E2E):
    width, height = 1365, 767

    def test_layout_follows_the_screen(self):
        app = self.start()
        self.assertEqual(app.geometry(), (0, 0, 1365, 767))
        self.assertEqual(app.writes(0x16010018, 0)[-1][1], "218")


if __name__ == "__main__":
    unittest.main()
