"""Several displays, end to end: the real executable on a real X server with
two outputs (1920 x 1080, the primary, and 1280 x 720 to its right), which a
test unplugs and plugs again while the timer runs."""
import os
import shutil
import subprocess
import time
import unittest

from PIL import Image, ImageChops

from test_menu import menu_lines, opened_menu
from harness import (E2E, ManagedDisplay, MultiDisplay, WestonDisplay, multi_display_missing, weston_missing, wait_for, BUTTON_START, BUTTON_STOP, DIGITS_BOX,
                     S_FIELD, START, SWITCH, key)

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
FRAME_DISPLAY = 0x16010018  # the digits' frame
KEYPAD_FRAME = 0x16010028
LEFT, TOP = 0, 1
SECOND = (1920, 0, 1280, 720)
NEXT_DISPLAY, MIRROR = "下一个显示器", "镜像到所有显示器"
PRIMARY = (0, 0, 1920, 1080)


def scaled_box(box, scale, dx=0, dy=0):
    return tuple(round(v * scale) + (dx if i % 2 == 0 else dy) for i, v in enumerate(box))


def bright(img):
    return img.convert("L").point(lambda v: 255 if v > 128 else 0)


def ink(img):
    return sum(1 for v in bright(img).getdata() if v)


@unittest.skipIf(multi_display_missing(), multi_display_missing())
class Displays(E2E):
    def make_display(self):
        return MultiDisplay()

    def windows(self, app):
        """Geometry of each visible window of the app, the program's first."""
        ids = sorted(self.display.search("--onlyvisible", "--pid", app.proc.pid), key=int)
        out = []
        for i in ids:
            try:
                shell = self.display.xdotool("getwindowgeometry", "--shell", i)
            except subprocess.CalledProcessError:
                continue  # closed since the search (a mirror dropped)
            v = dict(line.split("=", 1) for line in shell.split())
            out.append((int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])))
        return out

    def assert_same_picture(self, big, small, what):
        """The small picture is the big one scaled down: their bright pixels agree
        almost everywhere (the edges of scaled strokes may differ)."""
        a = bright(big.resize(small.size, Image.BILINEAR))
        b = bright(small)
        differ = sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)
        self.assertGreater(ink(small), 1000, what)
        self.assertLess(differ / (small.size[0] * small.size[1]), 0.05, what)

    def test_by_default_the_primary_display_only_as_always(self):
        app = self.start()
        self.assertEqual(self.windows(app), [PRIMARY])
        shot = self.display.screenshot()
        with Image.open(os.path.join(DOCS, "idle-1920x1080.png")) as docs:
            diff = ImageChops.difference(shot.crop((0, 0, 1920, 1080)), docs.convert("RGB"))
        self.assertIsNone(diff.getbbox(), f"differs from docs/idle-1920x1080.png in {diff.getbbox()}")
        self.assertIsNone(shot.crop((1920, 0, 3200, 720)).getbbox())

    def test_display_2_is_laid_out_for_its_size_and_the_bar_goes_to_its_top_centre(self):
        app = self.start(args=["--display", "2", "--start", "0:10:00"])
        self.assertEqual(self.windows(app), [SECOND])
        # The created handler's arithmetic for 1280 x 720.
        self.assertEqual(app.writes(FRAME_DISPLAY, LEFT)[-1][1], "176")
        self.assertEqual(app.writes(FRAME_DISPLAY, TOP)[-1][1], "280")
        self.assertEqual(app.writes(BUTTON_START, LEFT)[-1][1], "190")
        self.assertEqual(app.writes(BUTTON_STOP, LEFT)[-1][1], "790")
        self.running(app)
        shot = self.display.screenshot()
        self.assertGreater(ink(shot.crop((1920 + 176, 281, 1920 + 176 + 928, 441))), 1000)
        self.assertIsNone(shot.crop((0, 0, 1920, 1080)).getbbox())
        self.click((1920 + 1280 - 72, 42))  # the switch button
        wait_for(lambda: self.windows(app) == [(1920 + 490, 0, 300, 40)], 3, what="the bar on display 2")

    def test_mirror_shows_the_same_digits_and_takes_clicks(self):
        app = self.start(args=["--mirror"])
        wait_for(lambda: self.windows(app) == [PRIMARY, SECOND], 5, what="the mirror")
        self.enter(S_FIELD, [5])
        # The start button as the mirror shows it, two thirds the size.
        self.click((1920 + round(START[0] * 2 / 3), round(START[1] * 2 / 3)))
        self.running(app)
        mirrored = scaled_box(DIGITS_BOX, 2 / 3, 1920)
        for attempt in range(3):
            shot = self.display.screenshot()
            presented = len(app.frames())
            try:
                self.assert_same_picture(shot.crop(DIGITS_BOX), shot.crop(mirrored), "the mirror's digits")
                break
            except AssertionError:
                if attempt == 2:
                    raise
                # Maybe taken between the two windows' updates: again after the next frame.
                wait_for(lambda: len(app.frames()) > presented, 5, what="the next frame")

    def test_a_display_unplugged_mid_countdown_and_plugged_again(self):
        app = self.start(settings={"mirror": "yes"}, args=["--display", "2", "--start", "0:10:00"])
        wait_for(lambda: self.windows(app) == [SECOND, PRIMARY], 5, what="the window and its mirror")
        ms0, left0 = self.running(app)[-1]
        self.display.unplug("DUMMY1")
        # The window goes to the primary, which has no mirror of its own.
        wait_for(lambda: self.windows(app) == [PRIMARY], 5, what="the window on the primary")
        moved = time.monotonic() * 1000  # on the trace's clock
        # A tick there, a second past the one before the unplugging.
        ms1, left1 = wait_for(lambda: next(((ms, r) for ms, r in reversed(app.remaining())
                                            if ms >= max(moved, ms0 + 1000)), None), 5, what="a tick on the primary")
        self.assertGreater(ms1 - ms0, 900)
        self.assertAlmostEqual(ms1 + left1, ms0 + left0, delta=120)  # the same end, no restart
        self.screenshot_where(lambda shot: self.assertGreater(ink(shot.crop(DIGITS_BOX)), 1000))
        self.display.plug("DUMMY1", "1280x720+1920+0")
        wait_for(lambda: self.windows(app) == [PRIMARY, SECOND], 15, what="a mirror on the display plugged in")
        self.screenshot_where(
            lambda shot: self.assertGreater(ink(shot.crop(scaled_box(DIGITS_BOX, 2 / 3, 1920))), 1000))
        wait_for(lambda: app.remaining()[-1][1] < left1, 5, what="the countdown to go on")

    def test_ctrl_shift_m_moves_the_window_keeping_its_layout(self):
        app = self.start()
        layout = app.writes(BUTTON_START, LEFT)
        self.display.key("ctrl+shift+m")
        wait_for(lambda: self.windows(app) == [SECOND], 5, what="the window on display 2")
        with Image.open(os.path.join(DOCS, "idle-1920x1080.png")) as docs:
            docs = docs.convert("RGB")

        def at_two_thirds(shot):
            self.assertIsNone(shot.crop((0, 0, 1920, 1080)).getbbox())
            self.assert_same_picture(docs, shot.crop((1920, 0, 3200, 720)), "the idle screen at 2/3")
        self.screenshot_where(at_two_thirds)
        self.assertEqual(app.writes(BUTTON_START, LEFT), layout)  # laid out once, for 1920 x 1080
        self.display.key("ctrl+shift+m")
        wait_for(lambda: self.windows(app) == [PRIMARY], 5, what="the window back on the primary")

        def as_docs(shot):
            diff = ImageChops.difference(shot.crop(PRIMARY), docs)
            self.assertIsNone(diff.getbbox(), f"differs from docs/idle-1920x1080.png in {diff.getbbox()}")
        self.screenshot_where(as_docs)

    def test_a_window_the_system_moves_to_another_display_is_presented_there(self):
        app = self.start()
        self.display.xdotool("windowmove", app.window, 1920 + 100, 50)
        wait_for(lambda: self.windows(app) == [SECOND], 5, what="the window over display 2")
        self.screenshot_where(
            lambda shot: self.assertGreater(ink(shot.crop(scaled_box(DIGITS_BOX, 2 / 3, 1920))), 1000))

    def choose(self, app, label, origin, scale):
        """Opens the menu with a right click amid the window and clicks a row,
        the window standing at origin and drawn at scale."""
        since = len(menu_lines(app))
        self.display.xdotool("mousemove", origin[0] + round(400 * scale), origin[1] + round(300 * scale), "click", 3)
        menu = wait_for(lambda: opened_menu(app, since), 3, what="the menu")
        x, y, w, h = menu[1][label]
        self.click((origin[0] + round((x + w / 2) * scale), origin[1] + round((y + h / 2) * scale)))

    def test_the_menu_moves_the_window_and_mirrors_it(self):
        app = self.start()
        self.choose(app, NEXT_DISPLAY, (0, 0), 1)
        wait_for(lambda: self.windows(app) == [SECOND], 5, what="the window on display 2")
        self.choose(app, MIRROR, (1920, 0), 2 / 3)
        wait_for(lambda: self.windows(app) == [SECOND, PRIMARY], 5, what="a mirror on the primary")
        self.choose(app, MIRROR, (0, 0), 1)  # from the mirror
        wait_for(lambda: self.windows(app) == [SECOND], 5, what="the mirror gone")



def grey_to_white(img):
    """Pixels between black and white (a stroke's edges) per white pixel."""
    values = list(img.convert("L").getdata())
    white = sum(1 for v in values if v >= 224)
    return sum(1 for v in values if 32 <= v < 224) / white


@unittest.skipIf(multi_display_missing(), multi_display_missing())
class DesktopScale(E2E):
    """A 3840 x 2160 display on a desktop that asks for twice the size."""

    def make_display(self):
        display = MultiDisplay(("3840x2160",))
        display.resources("Xft.dpi: 192\n")
        return display

    def test_the_1920_by_1080_layout_at_twice_the_pixels_and_as_sharp(self):
        app = self.start()
        self.assertEqual(app.geometry(), (0, 0, 3840, 2160))
        self.assertEqual(app.writes(FRAME_DISPLAY, LEFT)[-1][1], "496")
        self.assertEqual(app.writes(BUTTON_START, LEFT)[-1][1], "510")
        shot = self.display.screenshot()
        with Image.open(os.path.join(DOCS, "idle-1920x1080.png")) as docs:
            docs = docs.convert("RGB")
            self.assert_same_picture(shot, docs, "the idle screen at twice the pixels")
            # Drawn at the real size, a stroke's soft edge stays as thin as
            # at 1:1, so per white pixel there are half as many edge pixels;
            # an enlarged picture would keep the ratio.
            hours = (497, 461, 720, 621)
            sharp = grey_to_white(shot.crop(scaled_box(hours, 2)))
            self.assertLess(sharp, 0.75 * grey_to_white(docs.crop(hours)))
        # Clicks land on the logical point: the seconds field opens the keypad.
        self.click((S_FIELD[0] * 2, S_FIELD[1] * 2))
        wait_for(lambda: app.visible(KEYPAD_FRAME, default=False), 3, what="the keypad")

    windows = Displays.windows
    assert_same_picture = Displays.assert_same_picture


@unittest.skipIf(weston_missing(), weston_missing())
class WestonFullScreen(E2E):
    """A compositor that places new windows itself (weston puts them at 32, 32)
    keeps the window on the whole display only when asked for full screen."""

    def make_display(self):
        return WestonDisplay()

    def test_the_window_covers_the_display_in_the_full_screen_state(self):
        app = self.start()
        wait_for(lambda: app.geometry() == PRIMARY, 5, what="the window over the whole display")
        self.assertTrue(full_screen_state(self.display, app.window))



def full_screen_state(display, window):
    return "_NET_WM_STATE_FULLSCREEN" in subprocess.run(
        ["xprop", "-id", window, "_NET_WM_STATE"], env={**os.environ, **display.env()}, check=True,
        capture_output=True, text=True).stdout


@unittest.skipIf(not shutil.which("openbox"), "openbox is not installed")
class WindowManagerFullScreen(E2E):
    """Under a classic window manager the window is full screen while it covers
    the display, and the bar is an ordinary window at the top centre."""

    def make_display(self):
        return ManagedDisplay()

    def test_full_screen_then_the_bar_then_full_screen_again(self):
        app = self.start(args=["--start", "0:10:00"])
        self.assertEqual(app.geometry(), PRIMARY)
        self.assertTrue(full_screen_state(self.display, app.window))
        self.running(app)
        self.click(SWITCH)
        wait_for(lambda: app.geometry() == (810, 0, 300, 40), 3, what="the bar")
        self.assertFalse(full_screen_state(self.display, app.window))
        self.click((810 + 282, 20))  # the switch button in the bar
        wait_for(lambda: app.geometry() == PRIMARY, 3, what="full screen again")
        self.assertTrue(full_screen_state(self.display, app.window))


if __name__ == "__main__":
    unittest.main()
