"""What a room sees beyond the countdown, end to end with build/qhsy-timeout
under Xvfb: its title, a message (from the settings, blinking, typed in the
menu's entry), the clock, extra time from the menu, and overtime."""
import os
import tempfile
import time
import unittest

from harness import (E2E, wait_for, CAPTION, INTERVAL, TEXT_COLOUR, LABEL_M, LABEL_S, LABEL_MS, TITLE, BUTTON_START,
                     TIMER, VISIBLE, DIGITS_BOX, STOP)

# What the runtime draws, as RGB: the message amber, the clock light grey.
AMBER, CLOCK_GREY = (255, 200, 0), (192, 192, 192)
# At 1920 x 1080: the band between the title line (bottom 258) and the
# digits (top 460), above the message entry (top 455); the clock's corner; and
# the over mark's place left of the hours.
MESSAGE_BAND = (0, 259, 1920, 455)
CLOCK_BOX = (0, 0, 960, 80)
OVER_MARK_BOX = (387, 461, 497, 621)
WHITE_VALUE = 0xFFFFFF
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def gbk_lines(app):
    """The trace's lines as bytes (texts in them are GBK), without their times."""
    try:
        with open(app.trace, "rb") as f:
            return [line.rstrip(b"\r\n").partition(b" ")[2] for line in f]
    except FileNotFoundError:
        return []


def ink(shot, box, rgb):
    """Pixels of exactly this colour in the box."""
    return sum(1 for p in shot.crop(box).getdata() if p == rgb)


def to_value(hex_rgb):
    """#RRGGBB as the runtime holds a colour: 0x00BBGGRR."""
    r, g, b = (int(hex_rgb[i:i + 2], 16) for i in (1, 3, 5))
    return b << 16 | g << 8 | r


def traced(app, prefix, since=0):
    """The index of the first trace line from line `since` on that begins with prefix, waited for."""
    def find():
        return next(([i] for i, l in enumerate(gbk_lines(app)[since:], since) if l.startswith(prefix)), None)
    return wait_for(find, what=prefix.decode("gbk"))[0]


def amber_in_band(display):
    return ink(display.screenshot(), MESSAGE_BAND, AMBER)


def screenshot_with(display, box, rgb, least, timeout=10):
    """The first screenshot with more than `least` pixels of that colour in the box."""
    def shot():
        s = display.screenshot()
        return s if ink(s, box, rgb) > least else None
    return wait_for(shot, timeout, what=f"{rgb} in {box}")


def open_menu(test, app):
    """Opens the menu with a right click on bare ground: its rows {GBK label: (x, y, w, h)} in screen pixels."""
    seen = len(gbk_lines(app))
    test.display.xdotool("mousemove", 100, 700, "click", 3)
    # Its rows are traced as it opens, before the frame that shows it.
    traced(app, b"frame", traced(app, b"menu open ", seen))
    wx, wy, _, _ = app.geometry()
    rows = {}
    for line in gbk_lines(app)[seen:]:
        if line.startswith(b"menu row "):
            parts = line.split(b" ", 7)
            x, y, w, h = map(int, parts[3:7])
            rows[parts[7]] = (wx + x, wy + y, w, h)
    return rows


def choose(test, app, label):
    """Opens the menu and clicks the row: the index of the trace's "menu choose" line."""
    rows = open_menu(test, app)
    test.assertIn(label.encode("gbk"), rows, f"{label} in {[r.decode('gbk') for r in rows]}")
    x, y, w, h = rows[label.encode("gbk")]
    before = len(gbk_lines(app))
    test.click((x + w // 2, y + h // 2))
    return traced(app, b"menu choose ", before)


class RoomMessage(E2E):
    def test_title_message_and_clock_each_in_their_place(self):
        title, message = "高三数学期末考试", "请停笔"
        app = self.start(settings={"title": title, "message": message, "show_clock": "yes"}, args=["--start", "5:00"])
        self.assertIn(f"write {TITLE:08X} {CAPTION} ".encode() + title.encode("gbk"), gbk_lines(app))
        self.running(app)
        shot = screenshot_with(self.display, MESSAGE_BAND, AMBER, 2000)
        self.assertEqual(ink(shot, DIGITS_BOX, AMBER), 0, "no message in the digits")
        self.assertGreater(ink(shot, DIGITS_BOX, (255, 255, 255)), 5000, "the digits are still drawn")
        self.assertGreater(ink(shot, CLOCK_BOX, CLOCK_GREY), 50, "the clock")


class MessageFlash(E2E):
    def test_the_message_band_is_lit_then_dark(self):
        self.start(settings={"message": "STOP", "flash": "yes"})
        # Each phase lasts 500 ms: one screenshot falls in each.
        wait_for(lambda: amber_in_band(self.display) > 1000, 5, what="the message lit")
        wait_for(lambda: amber_in_band(self.display) == 0, 5, what="the message dark")
        wait_for(lambda: amber_in_band(self.display) > 1000, 5, what="the message lit again")


class RoomClock(E2E):
    """The clock follows the wall clock (libfaketime moves it): another minute
    draws another clock, the same minute the same clock."""

    def test_the_clock_shows_the_minute_of_the_wall_clock(self):
        if not os.path.exists(FAKETIME):
            self.skipTest("libfaketime is not installed")
        stamp = os.path.join(self.enterContext(tempfile.TemporaryDirectory(prefix="qhsy-e2e-")), "faketime")

        def shift(seconds):
            with open(stamp, "w") as f:
                f.write(f"{seconds:+d}s\n")
        # Five seconds into a minute: the test ends well before the next one.
        base = 5 - int(time.time()) % 60
        shift(base)
        app = self.start(settings={"show_clock": "yes"}, args=["--start", "30:00"],
                         extra_env={"LD_PRELOAD": FAKETIME, "FAKETIME_TIMESTAMP_FILE": stamp,
                                    "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
        self.running(app)

        def clock():
            return list(self.display.screenshot().crop(CLOCK_BOX).getdata())

        first = list(screenshot_with(self.display, CLOCK_BOX, CLOCK_GREY, 50).crop(CLOCK_BOX).getdata())
        # While the countdown runs, each tick looks at the clock; the end stays where it was.
        shift(base + 60)
        wait_for(lambda: clock() != first, 5, what="the next minute")
        shift(base)
        wait_for(lambda: clock() == first, 5, what="the first minute again")


class Overtime(E2E):
    def test_after_the_end_the_time_over_counts_up_in_the_alarm_colour_until_stop(self):
        alarm = "#FF2080"
        app = self.start(settings={"after_end": "overtime", "alarm_colour": alarm}, args=["--start", "2"])
        self.running(app)
        ended = wait_for(lambda: [ms for ms, v in app.writes(BUTTON_START, VISIBLE) if v == "1"], 8,
                         what="the end")[0]
        wait_for(lambda: "02" in [v for ms, v in app.writes(LABEL_S, CAPTION, ended)], 5, what="two seconds over")
        seconds = [v for ms, v in app.writes(LABEL_S, CAPTION, ended)]
        self.assertEqual(seconds[seconds.index("01"):seconds.index("02") + 1], ["01", "02"], seconds)
        self.assertEqual(int(app.writes(LABEL_S, TEXT_COLOUR, ended)[-1][1]), to_value(alarm))
        red = tuple(int(alarm[i:i + 2], 16) for i in (1, 3, 5))
        shot = screenshot_with(self.display, OVER_MARK_BOX, red, 100, 3)
        self.assertGreater(ink(shot, DIGITS_BOX, red), 2000, "digits in the alarm colour")

        pressed = time.monotonic() * 1000
        self.click(STOP)
        wait_for(lambda: [v for ms, v in app.writes(TIMER, INTERVAL, pressed) if v == "0"], 3, what="the stop")
        wait_for(lambda: app.display_text() == "00:00:00.000", 3, what="zeros")
        self.assertEqual(int(app.writes(LABEL_S, TEXT_COLOUR)[-1][1]), WHITE_VALUE)
        wait_for(lambda: ink(self.display.screenshot(), OVER_MARK_BOX, red) == 0, 3, what="the + mark gone")


class ExtraTime(E2E):
    def test_the_menus_minutes_move_the_end_at_the_next_tick(self):
        app = self.start(args=["--start", "5:00"])
        wait_for(lambda: app.caption(LABEL_M) == "04", 5, what="the countdown")
        # (row, the minutes shown after it)
        for label, minutes in (("加 1 分钟", "05"), ("加 5 分钟", "10"), ("减 1 分钟", "09")):
            with self.subTest(label):
                chosen = choose(self, app, label)
                wait_for(lambda: app.caption(LABEL_M) == minutes, 3, what=f"{minutes} minutes")
                # The first tick after the choice shows it: its minutes come before its milliseconds.
                after = gbk_lines(app)[chosen:]
                first_tick = next(i for i, l in enumerate(after) if l.startswith(f"write {LABEL_MS:08X} 8 ".encode()))
                self.assertIn(f"write {LABEL_M:08X} 8 {minutes}".encode(), after[:first_tick])

    def test_idle_the_menu_has_no_extra_time(self):
        app = self.start()
        rows = open_menu(self, app)
        self.assertIn("显示消息…".encode("gbk"), rows)
        for label in ("加 1 分钟", "加 5 分钟", "减 1 分钟", "清除消息"):
            self.assertNotIn(label.encode("gbk"), rows, label)
        self.display.key("Escape")


class MessageEntry(E2E):
    def test_typed_message_is_shown_escape_leaves_it_and_clear_removes_it(self):
        app = self.start()
        entered = choose(self, app, "显示消息…")
        traced(app, b"entry open", entered)
        self.display.type("Room 12x")
        self.display.key("BackSpace", "Return")
        traced(app, b"entry close", entered)
        self.assertEqual([l for l in gbk_lines(app) if l.startswith(b"message")], [b"message Room 12"])
        shown = screenshot_with(self.display, MESSAGE_BAND, AMBER, 1000)

        # Escape: what was typed is dropped, the message stays.
        entered = choose(self, app, "显示消息…")
        traced(app, b"entry open", entered)
        self.display.type("Other")
        self.display.key("Escape")
        traced(app, b"frame", traced(app, b"entry close", entered))
        self.assertEqual([l for l in gbk_lines(app) if l.startswith(b"message")], [b"message Room 12"])
        band = lambda s: list(s.crop(MESSAGE_BAND).getdata())  # noqa: E731
        self.assertEqual(band(self.display.screenshot()), band(shown))

        cleared = choose(self, app, "清除消息")
        traced(app, b"message clear", cleared)
        wait_for(lambda: amber_in_band(self.display) == 0, 3, what="the band dark")


if __name__ == "__main__":
    unittest.main()
