"""The window's menu, end to end: a right click on the real executable under
Xvfb opens it, its About row shows the version, and the countdown runs on
behind the box."""
import unittest

from product import NAME_AND_VERSION
from harness import E2E, S_FIELD, START, key, top_windows, wait_for, LABEL_MS

ABOUT = "关于"


def menu_lines(app):
    """The trace's menu and message lines, texts decoded from GBK."""
    try:
        with open(app.trace, "rb") as f:
            raw = f.read().splitlines()
    except FileNotFoundError:
        return []
    out = []
    for line in raw:
        _, _, rest = line.decode("gbk", errors="replace").partition(" ")
        if rest.startswith(("menu ", "message ")):
            out.append(rest)
    return out


def opened_menu(app, since):
    """The frame and the rows {label: (x, y, w, h)} of a menu opened after line `since`."""
    lines = menu_lines(app)[since:]
    frames = [tuple(map(int, l.split()[2:6])) for l in lines if l.startswith("menu open ")]
    if not frames:
        return None
    rows = {}
    for l in lines:
        if l.startswith("menu row "):
            parts = l.split(" ", 7)
            rows[parts[7]] = tuple(map(int, parts[3:7]))
    return frames[-1], rows



class Menu(E2E):
    def right_click(self, x, y):
        self.display.xdotool("mousemove", x, y, "click", 3)

    def test_right_click_opens_the_menu_and_about_shows_the_version(self):
        app = self.start()
        wx, wy, _, _ = app.geometry()
        # A countdown runs all along: the box must not stop it.
        self.click(S_FIELD)
        self.click(key(9))
        self.click(START)

        self.right_click(400, 300)
        frame, rows = wait_for(lambda: opened_menu(app, 0), what="the menu")
        fx, fy, fw, fh = frame
        self.assertEqual((fx, fy), (400 - wx, 300 - wy), "at the click")
        self.assertIn(ABOUT, rows)
        shot = self.display.screenshot()
        for x, y in ((fx, fy), (fx + fw - 1, fy), (fx, fy + fh - 1), (fx + fw - 1, fy + fh - 1)):
            self.assertEqual(shot.getpixel((wx + x, wy + y)), (255, 255, 255), "the white outline")
        rx, ry, rw, rh = rows[ABOUT]
        ink = sum(1 for x in range(rx, rx + rw) for y in range(ry, ry + rh)
                  if min(shot.getpixel((wx + x, wy + y))) > 128)
        self.assertGreater(ink, 20, "the row's text")

        # Escape closes it; a right click opens it again.
        seen = len(menu_lines(app))
        self.display.key("Escape")
        wait_for(lambda: "menu close" in menu_lines(app)[seen:], what="Escape to close the menu")
        seen = len(menu_lines(app))
        self.right_click(400, 300)
        wait_for(lambda: opened_menu(app, seen), what="the menu again")

        self.click((wx + rx + rw // 2, wy + ry + rh // 2))
        message = wait_for(lambda: [l for l in menu_lines(app) if l.startswith("message ")], what="the About box")
        self.assertEqual(message, [f"message {ABOUT} | {NAME_AND_VERSION}"])
        box = wait_for(lambda: top_windows(self.display).get(ABOUT), what="the box's window")

        # Behind the box the display keeps counting.
        opened_at = len(app.writes(LABEL_MS, 8))
        wait_for(lambda: len(app.writes(LABEL_MS, 8)) > opened_at + 5, 3, what="ticks while the box is open")

        self.display.xdotool("windowfocus", "--sync", box, "key", "Return")
        wait_for(lambda: ABOUT not in top_windows(self.display), what="the box to close")


if __name__ == "__main__":
    unittest.main()
