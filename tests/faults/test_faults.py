"""Faults a room PC meets, caused for real against build/qhsy-timeout: end
signals, the X server going away, no display, no sound device, a full, read-only
or vanished temporary folder, a runtime file replaced by a directory, and many
starts in a row and at once. Each test checks what must hold afterwards: the
exit code, the message, the files on disk.

The disk faults mount small tmpfs file systems and need root; they skip
themselves otherwise (root ignores chmod, so read-only is a read-only mount).
"""
import contextlib
import filecmp
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import (App, Display, wait_for, CAPTION, TITLE, LABEL_S, BUTTON_START,  # noqa: E402
                     M_FIELD, S_FIELD, START, key)

KERNEL_DIR = "E_N60005"
LOAD_FAILED = "Error: Failed to load kernel library!"
# The keypad's frame, and each field's line above the keys that shows what was typed.
KEYPAD = 0x16010028
TYPED = {M_FIELD: 0x1601004F, S_FIELD: 0x16010056}


class NoScreen:
    """In place of a Display where there is none: DISPLAY names nothing."""

    def __init__(self, name=""):
        self.name = name

    def env(self):
        return {"DISPLAY": self.name, "WAYLAND_DISPLAY": ""}


def font_files(folder):
    return glob.glob(os.path.join(folder, "**", "LCD-BOLD.TTF*"), recursive=True)


def leftovers(folder):
    """Half-written files: the launcher's and the font file's temporaries."""
    return [p for p in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
            if os.path.basename(p).startswith(".qhsy-") or p.endswith(".part")]


def finish(app, timeout=15):
    """The exit code once the program has ended by itself."""
    try:
        return app.proc.wait(timeout)
    finally:
        app.stderr.close()


def start_countdown(display, app, field, digits):
    """Each click once the one before has done its part: the field opens the
    keypad, each key is shown above the keys."""
    display.click(*field)
    wait_for(lambda: app.visible(KEYPAD, False), 5, what="the keypad")
    for d in digits:
        typed = len(app.writes(TYPED[field], CAPTION))
        display.click(*key(d))
        wait_for(lambda: len(app.writes(TYPED[field], CAPTION)) > typed, 5, what=f"key {d}")
    display.click(*START)
    wait_for(lambda: not app.visible(BUTTON_START, True), 5, what="the countdown to start")


def alarm_playing(app):
    return any(" play " in line for line in app.trace_lines())


class Faults(unittest.TestCase):
    def setUp(self):
        self.cleanups = contextlib.ExitStack()

    def tearDown(self):
        self.cleanups.close()

    def display(self):
        d = Display(1920, 1080)
        self.cleanups.callback(d.close)
        return d

    def app(self, display, **kw):
        a = App(display, **kw)
        self.cleanups.callback(a.cleanup)
        return a


class EndSignals(Faults):
    """TERM, INT and HUP close the window as its close button does: the
    destroyed handler removes the font file and the exit code is 0, during a
    countdown and while the alarm plays."""

    def check(self, phase, prepare):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(phase=phase, signal=sig.name):
                display = self.display()
                app = self.app(display)
                app.wait_window()
                self.assertTrue(font_files(app.runtime_dir))
                prepare(display, app)
                app.proc.send_signal(sig)
                self.assertEqual(finish(app), 0, app.stderr_text())
                self.assertEqual(font_files(app.runtime_dir), [])
                self.assertNotIn("runtime error", app.stderr_text())

    def test_during_a_countdown(self):
        self.check("countdown", lambda d, a: start_countdown(d, a, M_FIELD, [5]))

    def test_during_the_alarm(self):
        def ring(d, a):
            start_countdown(d, a, S_FIELD, [1])
            wait_for(lambda: alarm_playing(a), 10, what="the alarm")
        self.check("alarm", ring)


class DisplayLost(Faults):
    def test_the_x_server_ends_under_a_countdown(self):
        display = self.display()
        app = self.app(display)
        app.wait_window()
        start_countdown(display, app, M_FIELD, [5])
        display.proc.kill()
        display.proc.wait()
        lost = time.monotonic()
        code = finish(app)
        print(f"ended {time.monotonic() - lost:.2f} s after the X server", file=sys.stderr)
        self.assertEqual(code, 1)  # an exit, not a signal or a core dump
        self.assertIn("the connection to display", app.stderr_text())
        self.assertEqual(font_files(app.runtime_dir), [])


class NoDisplay(Faults):
    def test_no_display_at_start_ends_with_a_message(self):
        for name in ("", ":99"):
            with self.subTest(DISPLAY=name):
                app = self.app(NoScreen(name))
                self.assertEqual(finish(app), 1)
                err = app.stderr_text()
                self.assertIn("display:", err)
                self.assertIn("Cannot run the program: its window cannot be opened", err)
                self.assertEqual(font_files(app.runtime_dir), [])


class NoSound(Faults):
    """The countdown ends as usual and the program stays responsive; the
    alarm is skipped with one line on stderr."""

    def test_no_sound_device(self):
        cases = {"no such driver": {"SDL_AUDIODRIVER": "nothing"},
                 "no sound server": {"SDL_AUDIODRIVER": "pulseaudio", "PULSE_SERVER": "unix:/nonexistent",
                                     "PULSE_RUNTIME_PATH": "/nonexistent"}}
        for what, env in cases.items():
            with self.subTest(what):
                display = self.display()
                app = self.app(display, extra_env=env)
                app.wait_window()
                start_countdown(display, app, S_FIELD, [1])
                wait_for(lambda: app.visible(BUTTON_START, False), 10, what="the end of the countdown")
                self.assertEqual(app.caption(LABEL_S), "00")
                # All three clips of the alarm have had their turn.
                wait_for(lambda: sum(" play " in line for line in app.trace_lines()) == 3, 15, what="the alarm")
                sound_lines = [line for line in app.stderr_text().splitlines() if line.startswith("sound:")]
                self.assertEqual(len(sound_lines), 1, app.stderr_text())
                app.proc.send_signal(signal.SIGTERM)
                self.assertEqual(finish(app), 0)

    def test_a_device_that_never_plays(self):
        """SDL's disk driver writing into a pipe that nobody reads: the device
        opens, takes one pipe's worth of samples and then blocks for ever."""
        folder = tempfile.mkdtemp(prefix="qhsy-faults-pipe-")
        self.cleanups.callback(shutil.rmtree, folder, True)
        pipe = os.path.join(folder, "device")
        os.mkfifo(pipe)
        reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
        self.cleanups.callback(os.close, reader)
        display = self.display()
        app = self.app(display, extra_env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": pipe,
                                           "SDL_DISKAUDIODELAY": "0"})
        app.wait_window()
        start_countdown(display, app, S_FIELD, [1])
        wait_for(lambda: app.visible(BUTTON_START, False), 10, what="the end of the countdown")
        wait_for(lambda: "sound: the audio device does not play" in app.stderr_text(), 30,
                 what="the player to give up on the device")
        # Given up, the later clips of the alarm pass at once, and the window
        # still answers: a new countdown starts.
        wait_for(lambda: sum(" play " in line for line in app.trace_lines()) == 3, 10, what="the alarm")
        sound_lines = [line for line in app.stderr_text().splitlines() if line.startswith("sound:")]
        self.assertEqual(len(sound_lines), 1, app.stderr_text())
        start_countdown(display, app, S_FIELD, [5])
        # Closing does not wait for the blocked device.
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(finish(app), 0, app.stderr_text())


@unittest.skipUnless(os.geteuid() == 0, "mounting a tmpfs needs root")
class Disk(Faults):
    """The temporary folder on a small tmpfs: full, read-only, vanished, or a
    runtime file turned into a directory."""

    def logs(self):
        folder = tempfile.mkdtemp(prefix="qhsy-faults-logs-")
        self.cleanups.callback(shutil.rmtree, folder, True)
        return folder

    def tmpfs(self, size):
        folder = tempfile.mkdtemp(prefix="qhsy-faults-")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs", folder]).returncode:
            self.skipTest("cannot mount a tmpfs here")
        self.cleanups.callback(shutil.rmtree, folder, True)
        self.cleanups.callback(subprocess.run, ["umount", "-l", folder])
        return folder

    @staticmethod
    def read_only(folder):
        subprocess.run(["mount", "-o", "remount,ro", folder], check=True)

    @staticmethod
    def fill(folder):
        with contextlib.suppress(OSError), open(os.path.join(folder, "filler"), "wb") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()

    def launcher_refuses(self, folder):
        app = App(NoScreen(), runtime_dir=folder, log_dir=self.logs())
        self.cleanups.callback(app.close)
        self.assertEqual(finish(app), 1)
        self.assertIn(LOAD_FAILED, app.stderr_text())
        return app

    def test_a_full_folder_gives_the_message_and_no_half_file(self):
        folder = self.tmpfs("200k")
        self.launcher_refuses(folder)
        self.assertFalse(os.path.exists(os.path.join(folder, KERNEL_DIR, "krnln.fne")))
        self.assertEqual(leftovers(folder), [])

    def test_a_read_only_or_vanished_folder_gives_the_message(self):
        folder = self.tmpfs("1m")
        self.read_only(folder)
        self.launcher_refuses(folder)
        self.launcher_refuses(os.path.join(folder, "vanished"))

    def test_a_runtime_file_replaced_by_a_directory_gives_the_message(self):
        folder = self.tmpfs("1m")
        os.makedirs(os.path.join(folder, KERNEL_DIR, "krnln.fne"), mode=0o700)
        os.chmod(os.path.join(folder, KERNEL_DIR), 0o700)
        self.launcher_refuses(folder)
        self.assertTrue(os.path.isdir(os.path.join(folder, KERNEL_DIR, "krnln.fne")))
        self.assertEqual(leftovers(folder), [])

    def test_the_copy_there_is_used_when_the_folder_is_full_or_read_only(self):
        """The kernel library extracted before is identical: the program runs
        from it, without its font file, and closes with 0."""
        for fault in (self.fill, self.read_only):
            with self.subTest(fault.__name__):
                # Room for the kernel library (about 2 MB) before the fault.
                folder = self.tmpfs("4m")
                display = self.display()
                logs = self.logs()
                first = self.app(display, runtime_dir=folder, log_dir=logs)
                first.wait_window()
                first.close()
                for stale in font_files(folder):
                    os.unlink(stale)
                fault(folder)
                app = self.app(display, runtime_dir=folder, log_dir=logs)
                app.wait_window()
                self.assertEqual(app.caption(TITLE), first.caption(TITLE))
                self.assertEqual(font_files(folder), [])
                app.proc.send_signal(signal.SIGTERM)
                self.assertEqual(finish(app), 0)
                self.assertEqual(leftovers(folder), [])


class ManyStarts(Faults):
    """Starts and closes in a row and at once against one temporary folder,
    with SDL's dummy video driver: nothing accumulates."""

    def run_one(self, folder):
        app = App(NoScreen(), runtime_dir=folder, extra_env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
        self.cleanups.callback(app.close)
        return app

    def settle(self, apps):
        """Waits for each program's first frame, after its created handler, and
        gives the descriptors each holds then; closes them all."""
        def drawn(app):
            return app.proc.poll() is not None or any(line.endswith(" frame") for line in app.trace_lines())
        for app in apps:
            wait_for(lambda: drawn(app), 30, what="the first frame")
        descriptors = [len(os.listdir(f"/proc/{a.proc.pid}/fd")) for a in apps if a.proc.poll() is None]
        for app in apps:
            app.proc.send_signal(signal.SIGTERM)
        self.assertEqual([finish(a) for a in apps], [0] * len(apps),
                         "".join(a.stderr_text() for a in apps))
        return descriptors

    def contents(self, folder):
        return sorted(os.path.relpath(p, folder) for p in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
                      if not os.path.basename(p).startswith(("stderr-", "trace-")))

    def test_200_starts_in_a_row_and_50_at_once(self):
        folder = tempfile.mkdtemp(prefix="qhsy-faults-")
        os.chmod(folder, 0o700)
        self.cleanups.callback(shutil.rmtree, folder, True)
        first = self.settle([self.run_one(folder)])
        after_first = self.contents(folder)
        self.assertIn(os.path.join(KERNEL_DIR, "krnln.fne"), after_first)
        reference = os.path.join(tempfile.mkdtemp(prefix="qhsy-faults-"), "krnln.fne")
        self.cleanups.callback(shutil.rmtree, os.path.dirname(reference), True)
        shutil.copy(os.path.join(folder, KERNEL_DIR, "krnln.fne"), reference)
        for _ in range(199):
            last = self.settle([self.run_one(folder)])
        # The same descriptors in the 200th run as in the first.
        self.assertEqual(last, first)
        self.assertEqual(self.contents(folder), after_first)

        at_once = self.settle([self.run_one(folder) for _ in range(50)])
        # No more than one run alone holds (one may hold a descriptor less: a
        # copy that closed deleted the shared font file before it was opened).
        self.assertLessEqual(max(at_once), max(first), at_once)
        self.assertEqual(self.contents(folder), after_first)
        self.assertTrue(filecmp.cmp(reference, os.path.join(folder, KERNEL_DIR, "krnln.fne"), shallow=False))
        self.assertEqual(leftovers(folder), [])
        self.assertEqual(font_files(folder), [])


if __name__ == "__main__":
    unittest.main()
