#!/usr/bin/python3
"""Makes docs/two-displays.png: the timer counting down on a 1920 x 1080
display with its mirror on a 1280 x 720 one beside it, taken from the
multi-display X server of the end-to-end tests (root, Xorg's dummy driver,
a build in build/ or $QHSY_BUILD), at half size, each display outlined."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402


def main():
    display = harness.MultiDisplay()
    app = None
    try:
        app = harness.App(display, args=["--mirror", "--start", "0:25:00"])
        app.wait_window()
        harness.wait_for(lambda: len(display.search("--onlyvisible", "--pid", app.proc.pid)) == 2, 10,
                         what="the mirror")
        time.sleep(2.2)
        shot = display.screenshot()
    finally:
        if app:
            app.cleanup()
        display.close()
    picture = Image.new("RGB", shot.size, (96, 96, 96))
    draw = ImageDraw.Draw(picture)
    for x, y, w, h in display.bounds():
        picture.paste(shot.crop((x, y, x + w, y + h)), (x, y))
        draw.rectangle((x, y, x + w - 1, y + h - 1), outline=(128, 128, 128), width=4)
    picture = picture.resize((shot.size[0] // 2, shot.size[1] // 2), Image.LANCZOS)
    picture.save(os.path.join(HERE, "two-displays.png"), optimize=True)


if __name__ == "__main__":
    main()
