"""Every room of a school through a real broker: fifty real timers (SDL's
dummy video driver, no window to look at) join Mosquitto or RabbitMQ with
their own accounts over TLS, a control account starts them all until one
time, gives one room extra time and a message, a PC is killed and comes
back, the broker goes away for 15 s and comes back, and a room's account
tries to command others. The countdowns never wait for the network."""
import json
import os
import signal
import time
import unittest

from brokers import Client, Mosquitto, RabbitMQ
from harness import App, wait_for, wall_time
from test_remote import free_port, remote_args
from test_school_page import Desktop

PREFIX = "qhsy-timeout"
ROOMS = [str(n) for n in range(101, 151)]
EXTRA_ROOM, KILLED_ROOM, NOSY_ROOM, VICTIM_ROOM = "101", "102", "103", "104"
# The end of a countdown shows on the first 50 ms tick after it: most rooms
# end within that and a little. Fifty timers share this machine's two cores
# (a school gives each its own PC), so a few wait their turn longer.
END_TOLERANCE_MS = 60
END_WORST_MS = 200
# Fifty TLS logins at once on two cores, RabbitMQ's among them.
JOIN_S = 30
# The end a room reports is its clock at a tick plus the time that tick
# showed; a timer kept waiting between the two reports it that much later.
END_AT_SLACK_MS = 250
OUTAGE_S = 15
# A room says its state every 5 s, also while idle: a page opened at any time
# hears every room within this (a broker need not hand a wildcard subscriber
# the kept states; RabbitMQ does not).
HEARD_S = 10
now_ms = lambda: int(time.time() * 1000)  # noqa: E731


class NoDisplay:
    """What an App needs of a display, for timers nobody looks at."""

    def env(self):
        return {"SDL_VIDEODRIVER": "dummy"}


def states(control):
    """{room: latest state message} from what the control account received."""
    latest = {}
    for topic, payload, _ in control.received():
        parts = topic.split("/")
        if len(parts) == 4 and parts[1] == "rooms" and parts[3] == "state":
            latest[parts[2]] = json.loads(payload)
    return latest


def acks(control, ident):
    """{room: ack} of the command with that id."""
    out = {}
    for topic, payload, _ in control.received():
        if topic.endswith("/ack"):
            ack = json.loads(payload)
            if ack.get("id") == ident:
                out[ack["room"]] = ack
    return out


def end_seen(app):
    """The wall clock (ms) of the first tick that showed the countdown at
    zero after it had run, from the timer's trace; None before its end."""
    counted = False
    for ms, remaining in app.remaining():
        if remaining > 0:
            counted = True
        elif counted:
            return round(wall_time(ms) * 1000)
    return None


class School:
    broker_class = None

    def setUp(self):
        self.broker = self.broker_class(rooms=ROOMS)
        self.broker.start()
        self.addCleanup(self.broker.cleanup)
        self.apps = {}
        self.control = self.connect_control()

    def connect_control(self):
        control = Client(self.broker, user=self.broker.control_user)
        self.addCleanup(control.close)
        control.subscribe(f"{PREFIX}/rooms/+/state", f"{PREFIX}/rooms/+/ack")
        return control

    def settings(self, room, password_file=None):
        return {"broker": self.broker.mqtt_url, "room": room, "broker_user": room,
                "broker_password_file": password_file or self.broker.password_file(room),
                "broker_ca": self.broker.ca_file}

    def start_timer(self, room, password_file=None):
        app = App(NoDisplay(), settings=self.settings(room, password_file))
        self.addCleanup(app.cleanup)
        self.apps[room] = app
        return app

    def send(self, topic, command, retain=False):
        self.assertTrue(self.control.publish(f"{PREFIX}/{topic}/command", json.dumps(command), retain=retain))

    def wait_states(self, predicate, rooms, timeout, what):
        def all_there():
            latest = states(self.control)
            return all(r in latest and predicate(r, latest[r]) for r in rooms)
        try:
            wait_for(all_there, timeout=timeout, step=0.1, what=what)
        except AssertionError:
            latest = states(self.control)
            wrong = {r: latest.get(r) for r in rooms if r not in latest or not predicate(r, latest[r])}
            raise AssertionError(f"{what}: {len(wrong)} rooms are not: {dict(list(wrong.items())[:3])}")

    def test_the_rooms_of_a_school(self):
        for room in ROOMS:
            self.start_timer(room)
        # Fifty starts at once take the machine a while; the clock runs from
        # when the last of them set out for the broker.
        wait_for(lambda: all(any("broker joining" in line for line in app.trace_lines())
                             for app in self.apps.values()), timeout=60, step=0.2, what="every timer started")
        started = time.monotonic()
        # A PC whose password is wrong says so once and counts on its own.
        wrong = os.path.join(self.broker.dir, "wrong.password")
        with open(os.open(wrong, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("not-the-password\n")
        stranger = App(NoDisplay(), settings=self.settings("150", wrong), args=["--start", "0:30"])
        self.addCleanup(stranger.cleanup)

        # Every room online soon after.
        self.wait_states(lambda r, s: s["state"] == "idle", ROOMS, JOIN_S - (time.monotonic() - started),
                         "every room online and idle")
        self.a_new_page_hears_every_room()

        # Start all until T, 20 s ahead: the rooms end together however late
        # it arrives.
        end_at = (now_ms() // 1000 + 20) * 1000
        self.start_all_until(end_at, "all-1")

        # One room gets a minute more and a message; the others do not.
        self.send(f"rooms/{EXTRA_ROOM}", {"command": "start", "end_at": end_at + 60_000, "id": "extra-1",
                                          "sent_at": now_ms()}, retain=True)
        self.send(f"rooms/{EXTRA_ROOM}", {"command": "message", "text": "请停笔", "id": "msg-1"})
        self.wait_states(lambda r, s: abs(s["end_at"] - end_at - 60_000) < END_AT_SLACK_MS and s["message"] == "请停笔",
                         [EXTRA_ROOM], 5, "the extra minute and the message in one room")
        others = [r for r in ROOMS if r != EXTRA_ROOM]
        self.assertTrue(all(abs(s["end_at"] - end_at) < END_AT_SLACK_MS and s["message"] == ""
                            for r, s in states(self.control).items() if r in others))

        # A room's account commands no other room, nor all of them.
        for topic in (f"rooms/{VICTIM_ROOM}", "all"):
            nosy = Client(self.broker, user=NOSY_ROOM)
            self.addCleanup(nosy.close)
            nosy.publish(f"{PREFIX}/{topic}/command", json.dumps({"command": "stop", "id": "nosy"}))
        # A command behind the refused ones shows they had their chance.
        self.send(f"rooms/{VICTIM_ROOM}", {"command": "message", "text": "", "id": "after-nosy"})
        wait_for(lambda: VICTIM_ROOM in acks(self.control, "after-nosy"), timeout=5, what="the victim's ack")
        self.assertEqual(acks(self.control, "nosy"), {})
        self.wait_states(lambda r, s: s["state"] == "running", ROOMS, 1, "every room still running")

        # Every room but the one with extra time ends within a tick of T.
        wait_for(lambda: now_ms() > end_at + 1000, timeout=30, step=0.2, what="T")
        ends = {r: end_seen(self.apps[r]) for r in others}
        offsets = sorted(e - end_at for e in ends.values() if e is not None)
        self.assertEqual(len(offsets), len(others), "every room ended")
        self.assertLessEqual(abs(offsets[len(offsets) // 2]), END_TOLERANCE_MS, f"ends off T by ms: {offsets}")
        self.assertLessEqual(max(abs(o) for o in offsets), END_WORST_MS, f"ends off T by ms: {offsets}")
        self.assertIsNone(end_seen(self.apps[EXTRA_ROOM]))

        # The stranger: one clear line, and its own countdown ran.
        refused = [line for line in stranger.stderr_text().splitlines() if "broker" in line]
        self.assertEqual(len(refused), 1, stranger.stderr_text())
        self.assertIn("wrong user name or password", refused[0])
        self.assertTrue(stranger.remaining(), "the stranger counted")

        # The next countdown, the room with extra time's end moved to it too.
        end_at = (now_ms() // 1000 + 60) * 1000
        self.start_all_until(end_at, "all-2")

        # A PC killed mid-exam is offline at once, and restarted takes its plan back.
        killed = self.apps[KILLED_ROOM]
        killed.proc.send_signal(signal.SIGKILL)
        killed.proc.wait()
        self.wait_states(lambda r, s: s["state"] == "offline", [KILLED_ROOM], 30, "the killed room offline")
        self.start_timer(KILLED_ROOM)
        self.wait_states(lambda r, s: s["state"] == "running" and abs(s["end_at"] - end_at) < END_AT_SLACK_MS, [KILLED_ROOM],
                         10, "the restarted room running until T again")

        # The broker goes for 15 s: nobody stops counting, all come back.
        self.broker.stop()
        gone = time.monotonic()
        time.sleep(OUTAGE_S)
        for room, app in self.apps.items():
            recent = [ms for ms, _ in app.remaining() if ms / 1000 > gone + OUTAGE_S - 1]
            self.assertTrue(recent, f"room {room} went on counting")
        back = now_ms()
        self.broker.start()
        self.control = self.connect_control()
        self.wait_states(lambda r, s: s["state"] == "running" and s["now"] >= back and abs(s["end_at"] - end_at) < END_AT_SLACK_MS,
                         ROOMS, JOIN_S, "every room online again, running as before")
        for room in ROOMS:
            lost = [line for line in self.apps[room].stderr_text().splitlines() if "lost the broker" in line]
            self.assertEqual(len(lost), 1, f"room {room}: {self.apps[room].stderr_text()}")

    def a_new_page_hears_every_room(self):
        """What a page opened now hears live: every room, idle as they are."""
        watch = Client(self.broker, user=self.broker.control_user)
        self.addCleanup(watch.close)
        watch.subscribe(f"{PREFIX}/rooms/+/state")

        def unheard():
            return set(ROOMS) - {topic.split("/")[2] for topic, _, kept in watch.received() if not kept}
        try:
            wait_for(lambda: not unheard(), timeout=HEARD_S, step=0.2, what="every idle room's state, live")
        except AssertionError:
            raise AssertionError(f"not heard from {sorted(unheard())} in {HEARD_S} s")

    def start_all_until(self, end_at, ident):
        self.send("all", {"command": "start", "end_at": end_at, "id": ident, "sent_at": now_ms()}, retain=True)
        wait_for(lambda: len(acks(self.control, ident)) == len(ROOMS), timeout=10, what="every room's ack")
        self.assertTrue(all(a["ok"] for a in acks(self.control, ident).values()))
        self.wait_states(lambda r, s: s["state"] == "running" and abs(s["end_at"] - end_at) < END_AT_SLACK_MS, ROOMS, 10,
                         "every room running until T")


class SchoolMosquitto(School, unittest.TestCase):
    broker_class = Mosquitto


class SchoolRabbitMQ(School, unittest.TestCase):
    broker_class = RabbitMQ

    def a_new_page_hears_every_room(self):
        """And the school's page, from a timer of its own, opened in
        Chromium now, lists every room."""
        super().a_new_page_hears_every_room()
        port = free_port()
        server = App(NoDisplay(), args=remote_args(port))
        self.addCleanup(server.cleanup)
        wait_for(lambda: f"remote listening {port}" in "\n".join(server.trace_lines()), timeout=30,
                 what="the page's server")
        self.page = Desktop(self.broker)
        self.addCleanup(self.page.close)
        self.page.driver.get(f"http://127.0.0.1:{port}/school/")
        self.page.log_in(self.broker.ws_url, self.broker.control_user, self.broker.control_password)
        wait_for(lambda: self.page.js("return document.body.dataset.connection") == "connected", timeout=30,
                 what="the page logged in")
        online = "return [...document.querySelectorAll('.room')].filter(r => r.dataset.state == 'idle').length"
        wait_for(lambda: self.page.js(online) == len(ROOMS), timeout=HEARD_S, step=0.2,
                 what="fifty rooms online on the page")


if __name__ == "__main__":
    unittest.main()
