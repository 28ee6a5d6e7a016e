"""End-to-end tests of the settings: the settings file, options and the saved
countdown, with build/qhsy-timeout under Xvfb."""
import math
import os
import time
import unittest

from product import NAME_AND_VERSION
from harness import (E2E, run_to_exit, wall_time, wait_for, LABEL_S, TITLE, BUTTON_START, BUTTON_STOP,
                     UNLOCK_ENTRY, TIMER, VISIBLE, CONTENT, INTERVAL, TEXT_COLOUR, S_FIELD, START,
                     TITLE_LINE, UNLOCK_DIGITS, HOURS_BOX)

# Label colours as the runtime holds them (0x00BBGGRR) and as drawn (RGB).
WHITE, AMBER, RED, DARK = 0xFFFFFF, 0x00B0FF, 0x0000FF, 0x000000
RGB = {AMBER: (255, 176, 0), RED: (255, 0, 0), WHITE: (255, 255, 255)}
# A spot of bare ground: a press there is a press on the window.
GROUND = (100, 540)


def colour_writes(app, since=0):
    return [(ms, int(v)) for ms, v in app.writes(LABEL_S, TEXT_COLOUR, since)]


class UnlockCode(E2E):
    def test_the_code_of_the_settings_file_unlocks_and_the_default_does_not(self):
        app = self.start(settings={"unlock_code": "432112"}, args=["--start", "5:00"])
        self.running(app)
        self.click(TITLE_LINE, repeat=2)
        wait_for(lambda: not app.visible(BUTTON_STOP), 3, what="the lock")
        locked_at = app.writes(BUTTON_STOP, VISIBLE)[-1][0]

        def clicked(code):
            for d in code:
                self.click(UNLOCK_DIGITS[int(d)])
            return wait_for(lambda: [ms for ms, v in app.writes(UNLOCK_ENTRY, CONTENT, locked_at) if v == code],
                            3, what=f"{code} entered")[-1]

        clicked("241314")
        entered = clicked("432112")
        wait_for(lambda: app.visible(BUTTON_STOP), 3, what="the unlock")
        shown = [ms for ms, v in app.writes(BUTTON_STOP, VISIBLE, locked_at) if v == "1"]
        self.assertGreaterEqual(shown[0], entered, "nothing but the new code unlocks")
        self.assertTrue(app.visible(TITLE))


class WarnColours(E2E):
    def test_digits_turn_amber_then_red_at_warn_at_and_its_last_quarter(self):
        app = self.start(settings={"warn_at": "0:08"}, args=["--start", "10"])
        self.running(app)
        for colour, from_ms in ((AMBER, 8000), (RED, 2000)):
            changed = wait_for(lambda: [ms for ms, v in colour_writes(app) if v == colour], 12,
                               what=f"colour {colour:06X}")[0]
            before = [r for ms, r in self.running(app) if ms < changed]
            at = [r for ms, r in self.running(app) if ms <= changed][-1]
            self.assertGreater(before[-1], from_ms)
            self.assertLessEqual(at, from_ms)
            self.assertGreater(self.digits_ink(RGB[colour]), 2000, f"{colour:06X} digits on the screen")
        wait_for(lambda: app.visible(BUTTON_START, False), 5, what="the end")
        self.assertEqual(colour_writes(app)[-1][1], WHITE, "white again at the end")


class EndFlash(E2E):
    def test_zeros_flash_for_end_flash_and_a_press_stops_them(self):
        app = self.start(settings={"end_flash": "2"}, args=["--start", "1"])
        # Run out: the zeros go dark and lit every 250 ms for two seconds, then stay lit.
        self.running(app)
        began = wait_for(lambda: [ms for ms, v in app.writes(TIMER, INTERVAL) if v == "250"], 8,
                         what="the flash")[0]
        # (The end stops the countdown's timer just before the flash starts it.)
        stopped = wait_for(lambda: [ms for ms, v in app.writes(TIMER, INTERVAL) if v == "0" and ms > began], 8,
                           what="the flash to end")[0]
        wait_for(lambda: colour_writes(app)[-1][1] == WHITE, 3, what="lit zeros at the flash's end")
        # Each change falls in its phase: dark in the odd quarter seconds
        # since the end, lit in the even ones (a change comes with a tick at
        # about a boundary, or later where a tick came late).
        phases = colour_writes(app, began)
        for ms, v in phases[:-1]:
            self.assertEqual(v, (DARK, WHITE)[(ms - began + 125) // 250 % 2 == 0], phases)
        self.assertGreaterEqual([v for ms, v in phases].count(DARK), 2, phases)
        self.assertTrue(2000 - 20 <= stopped - began < 2000 + 400, stopped - began)
        self.assertEqual(app.display_text(), "00:00:00.000")

        # A long flash: both phases on the screen, then a press ends it lit.
        app.close()
        app = self.start(runtime_dir=app.runtime_dir, settings={"end_flash": "30"})
        self.enter(S_FIELD, [1])
        self.click(START)
        wait_for(lambda: any(v == DARK for ms, v in colour_writes(app)), 8, what="the flash")
        # (The colon at the hours' right edge stays lit.)
        wait_for(lambda: self.digits_ink(RGB[WHITE], HOURS_BOX) < 500, 5, what="dark zeros")
        wait_for(lambda: self.digits_ink(RGB[WHITE], HOURS_BOX) > 5000, 5, what="lit zeros")
        pressed = time.monotonic() * 1000
        self.click(GROUND)
        wait_for(lambda: [v for ms, v in app.writes(TIMER, INTERVAL, pressed) if v == "0"], 3,
                 what="the flash to stop")
        wait_for(lambda: colour_writes(app)[-1][1] == WHITE, 3, what="lit zeros")
        self.assertGreater(self.digits_ink(RGB[WHITE], HOURS_BOX), 5000)


class Resume(E2E):
    """resume = yes: the countdown survives kill -9."""

    def run_and_kill(self, start):
        app = self.start(settings={"resume": "yes"}, args=["--start", start])
        ms, remaining = self.running(app)[-1]
        with open(app.state_file) as f:
            self.assertRegex(f.read(), r"^run \d+\n$")
        app.proc.kill()
        app.proc.wait()
        return app, ms + remaining  # the end, in trace time

    def test_a_killed_countdown_resumes_with_the_right_remaining_time(self):
        first, end = self.run_and_kill("0:30")
        second = self.start(runtime_dir=first.runtime_dir)
        ms, remaining = self.running(second)[0]
        self.assertAlmostEqual(ms + remaining, end, delta=100)

    def test_an_end_passed_while_not_running_is_reported_and_rung_once(self):
        first, end = self.run_and_kill("3")
        wait_for(lambda: time.monotonic() * 1000 > end + 200, 5, what="the end to pass")
        second = self.start(runtime_dir=first.runtime_dir)
        # The second of the end as the local clock showed it (allowing for a
        # second boundary between the two clocks' readings).
        texts = {time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(wall_time(end) + d)) for d in (-0.05, 0.05)}
        report = wait_for(lambda: [line for line in second.stderr_text().splitlines()
                                   if "while the program was not running" in line], 5, what="the report")
        self.assertIn(report[0], {f"qhsy-timeout: the countdown ended at {t}, while the program was not running"
                                       for t in texts})
        # One alarm: the signal, then the announcement twice.
        plays = wait_for(lambda: len(second.plays()) >= 3 and second.plays(), 20, what="the alarm")
        sizes = [size for ms, size in plays[:3]]
        self.assertNotEqual(sizes[0], sizes[1])
        self.assertEqual(sizes[1], sizes[2])
        self.assertFalse(os.path.exists(first.state_file))
        self.assertEqual(second.display_text(), "00:00:00.000")


class Until(E2E):
    def test_until_two_minutes_ahead_ends_at_that_time(self):
        target = math.ceil(time.time()) + 120
        app = self.start(args=["--until", time.strftime("%H:%M:%S", time.localtime(target))])
        self.assertAlmostEqual(self.running(app)[0][1], 120_000, delta=5000)
        began = self.running(app)[0][0]
        ended = wait_for(lambda: [ms for ms, v in app.writes(BUTTON_START, VISIBLE, began) if v == "1"], 150,
                         step=0.5, what="the end")[0]
        self.assertAlmostEqual(wall_time(ended), target, delta=0.1)


class CommandLine(unittest.TestCase):
    """Options that end the program at once, before any window."""

    def test_version_help_an_unknown_option_and_a_refused_setting(self):
        usage = "usage: qhsy-timeout [OPTION]...\n"
        refused = "Cannot start: QHSY_UNLOCK_CODE: bad value '123456' for unlock_code"
        # args, variables, exit code, what stdout and stderr begin with (empty:
        # they are empty). With no display the refusal has no box to wait on.
        cases = [(["--version"], {}, 0, NAME_AND_VERSION + "\n", ""),
                 (["--help"], {}, 0, usage, ""),
                 (["--bogus"], {}, 2, "", "--bogus: unknown option\n\n" + usage),
                 ([], {"QHSY_UNLOCK_CODE": "123456"}, 1, "", refused)]
        for args, variables, code, stdout, stderr in cases:
            with self.subTest(args=args, variables=variables):
                run = run_to_exit(args, extra_env=variables)
                self.assertEqual(run.returncode, code, run.stderr)
                for got, want in ((run.stdout, stdout), (run.stderr, stderr)):
                    self.assertEqual(got[:len(want)] if want else got, want)


if __name__ == "__main__":
    unittest.main()
