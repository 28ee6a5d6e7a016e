#!/usr/bin/python3
"""Makes docs/room-1920x1080.png: the timer at 1920 x 1080 counting down 45
minutes under an exam's title, with a message to the room and the clock,
taken from an Xvfb as the end-to-end tests run it (a build in build/ or
$QHSY_BUILD). With libfaketime installed the clock reads 09:30 and the end
10:15 at every run."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402

FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def main():
    clock, countdown = {}, ["--start", "0:45:00"]
    if os.path.exists(FAKETIME):
        # The wall clock starts at 09:30:00 and runs; the trace's clock is left alone.
        clock = {"LD_PRELOAD": FAKETIME, "FAKETIME": "@2026-12-14 09:30:00", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
        countdown = ["--until", "10:15"]
    display = harness.Display()
    app = None
    try:
        app = harness.App(display, settings={"title": "高三数学期末考试", "message": "请停笔", "show_clock": "yes"},
                          args=countdown, extra_env=clock)
        app.wait_window()
        shown = harness.wait_for(lambda: [ms for ms, v in app.writes(harness.LABEL_S, harness.CAPTION) if v == "57"],
                                 10, what="three seconds counted")[0]
        harness.wait_for(lambda: any(line.split(" ")[1:] == ["frame"] and int(line.split(" ")[0]) > shown
                                     for line in app.trace_lines()), 5, what="the frame that shows them")
        shot = display.screenshot()
    finally:
        if app:
            app.cleanup()
        display.close()
    shot.save(os.path.join(HERE, "room-1920x1080.png"), optimize=True)


if __name__ == "__main__":
    main()
