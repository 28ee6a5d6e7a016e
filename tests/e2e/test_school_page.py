"""The school's page end to end: build/qhsy-timeout serves it at /school/,
Chromium on a desktop screen loads it from there and logs in to a real
RabbitMQ over secure WebSockets, rooms simulated by MQTT clients publish
their states, and what the page sends reaches the broker's topics as the
rooms would read it."""
import datetime
import json
import shutil
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from brokers import Client, RabbitMQ
from harness import E2E, wait_for
from test_remote import CHROMEDRIVER, CHROMIUM, content_type, free_port, remote_args
from test_room import traced

P = "qhsy-timeout"
ALL = f"{P}/all/command"
ROOMS = ("101", "102", "103", "104", "105")
now_ms = lambda: int(time.time() * 1000)  # noqa: E731


def command_topic(room):
    return f"{P}/rooms/{room}/command"


class Room(Client):
    """A room's timer as the broker sees it, on the room's own account: its
    state now and then and at every change, with its clock `skew_ms` behind,
    and its answers to the commands of its room and of all rooms (a refusal
    with `refuse`)."""

    def __init__(self, broker, name, state, skew_ms=0, refuse=None, **fields):
        self.name, self.skew_ms, self.refuse = name, skew_ms, refuse
        self.topic = f"{P}/rooms/{name}"
        self.state = {"room": name, "state": state, "remaining_ms": 0, "end_at": 0, "locked": False, "message": "",
                      "title": "", "displays": 1, "mirror": False, "version": "1.0.0", **fields}
        offline = json.dumps({"room": name, "state": "offline", "now": self.clock(), "version": "1.0.0"})
        super().__init__(broker, name, will=(f"{self.topic}/state", offline))
        self.subscribe(command_topic(name), ALL)
        self.quiet = threading.Event()
        self.thread = threading.Thread(target=self.keep_publishing, daemon=True)
        self.thread.start()

    def clock(self):
        return now_ms() - self.skew_ms

    def publish_state(self):
        # paho's own publish: this may run on its network thread, which must not wait for the PUBACK.
        self.client.publish(f"{self.topic}/state", json.dumps({**self.state, "now": self.clock()}), qos=1, retain=True)

    def keep_publishing(self):
        while not self.quiet.is_set():
            self.publish_state()
            self.quiet.wait(2)

    def _on_message(self, client, userdata, message):
        super()._on_message(client, userdata, message)
        command = json.loads(message.payload)
        if self.refuse:
            answer = {"ok": False, "error": self.refuse}
        else:
            answer = {"ok": True}
            if command["command"] == "start":
                self.state.update(state="running", end_at=command["end_at"])
            elif command["command"] == "message":
                self.state["message"] = command["text"]
            self.publish_state()
        client.publish(f"{self.topic}/ack", json.dumps({"room": self.name, "id": command["id"], **answer}), qos=1)

    def drop(self):
        self.quiet.set()
        self.thread.join()
        super().drop()

    def close(self):
        self.quiet.set()
        self.thread.join()
        super().close()


class Desktop:
    """Chromium with a fresh profile on a 1920 x 1080 screen, trusting the
    broker's key (its certificate is of the test's own CA)."""

    def __init__(self, broker):
        self.profile = tempfile.mkdtemp(prefix="qhsy-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    f"--ignore-certificate-errors-spki-list={broker.server_spki_sha256}",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    f"--user-data-dir={self.profile}", "--window-size=1920,1080"):
            options.add_argument(arg)
        try:
            self.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def text(self, selector):
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)

    def type(self, element_id, text):
        box = self.driver.find_element(By.ID, element_id)
        box.clear()
        box.send_keys(text)

    def click(self, selector):
        self.driver.find_element(By.CSS_SELECTOR, selector).click()

    def card(self, room):
        """What the room's card shows, by part, its marks (data) and the page's clock."""
        return self.js("""
            const card = document.querySelector(`.room[data-room="${arguments[0]}"]`);
            if (!card) return null;
            const out = {data: {...card.dataset}, now: Date.now()};
            for (const part of ["state", "time", "end", "message", "offset", "ack"])
              out[part] = card.querySelector("." + part).textContent;
            out.markup = card.querySelector(".message").children.length;
            return out;""", room)

    def log_in(self, url, user, password):
        self.type("url", url)
        self.type("user", user)
        self.type("password", password)
        self.click("#connect")

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


def as_ms(shown):
    h, m, s = map(int, shown.split(":"))
    return ((h * 60 + m) * 60 + s) * 1000


class SchoolPage(E2E):
    def setUp(self):
        super().setUp()
        self.broker = RabbitMQ(rooms=ROOMS)
        self.addCleanup(self.broker.cleanup)
        self.broker.start()

    def client(self, cls, *args, **kw):
        c = cls(self.broker, *args, **kw)
        self.addCleanup(c.close)
        return c

    def control(self, *topics):
        """A control account's connection that reads these topics."""
        c = self.client(Client, self.broker.control_user)
        self.assertEqual(c.subscribe(*topics), [1] * len(topics))
        return c

    def sent(self, watch, since):
        """The next command a page sent, as (topic, JSON, payload)."""
        topic, payload, _ = wait_for(lambda: watch.received()[since:], 10, what="a command from the page")[0]
        return topic, json.loads(payload), payload

    def test_the_page_shows_the_rooms_and_commands_them_through_the_broker(self):
        port = free_port()
        app = self.start(args=remote_args(port))
        traced(app, f"remote listening {port}".encode())
        for path, media_type in (("/school/", "text/html"), ("/school/vendor/mqtt.min.js", "text/javascript")):
            with self.subTest(path):
                status, given = content_type(port, path)
                self.assertEqual((status, given.split(";")[0].strip()), (200, media_type), given)

        end_101 = now_ms() + 20 * 60_000
        self.client(Room, "101", "running", end_at=end_101, title="数学")
        self.client(Room, "102", "stopped", remaining_ms=5 * 60_000)
        # Its clock 3 s behind: it ends 3 s after 101.
        self.client(Room, "103", "running", skew_ms=3000, end_at=end_101)
        self.client(Room, "104", "idle", refuse="locked by the room")
        gone = self.client(Room, "105", "idle")
        watch = self.control(ALL, f"{P}/rooms/+/command")

        page = Desktop(self.broker)
        self.addCleanup(page.close)
        page.driver.get(f"http://127.0.0.1:{port}/school/")
        self.assertEqual(page.driver.find_element(By.ID, "prefix").get_attribute("value"), P)
        self.assertEqual(page.driver.find_element(By.ID, "url").get_attribute("value"), "wss://127.0.0.1:15676/ws")
        page.log_in(self.broker.ws_url, self.broker.control_user, "wrong")
        wait_for(lambda: page.text("#login-error") == "用户名或密码错误", 15, what="the bad login named")
        page.log_in(self.broker.ws_url, self.broker.control_user, self.broker.control_password)
        wait_for(lambda: page.text("#connection") == "已连接", 15, what="the page connected")
        wait_for(lambda: all(page.card(r) and page.card(r)["offset"] for r in ROOMS), 15,
                 what="every room listed with its clock")

        # The time left as each room counts it: on its own clock.
        for name, state, skew, left in (("101", "计时中", 0, lambda now: end_101 - now),
                                        ("102", "已停止", 0, lambda now: 5 * 60_000),
                                        ("103", "计时中", 3000, lambda now: end_101 - now + 3000),
                                        ("104", "空闲", 0, lambda now: 0)):
            with self.subTest(room=name):
                card = page.card(name)
                self.assertEqual(card["state"], state)
                self.assertAlmostEqual(as_ms(card["time"]), left(card["now"]), delta=1500, msg=card)
                self.assertEqual(card["data"]["skewed"], "yes" if skew else "no", card)
                # Late by however long the message took on the way.
                self.assertRegex(card["offset"], r"^时差 \+3\.\d 秒$" if skew else r"^时差 \+0\.\d 秒$")

        gone.drop()
        wait_for(lambda: page.card("105")["state"] == "离线", 15, what="the dropped room offline")
        card = page.card("105")
        self.assertEqual((card["data"]["state"], card["time"]), ("offline", "--:--:--"))
        wait_for(lambda: page.text("#summary") == "在线 4 · 离线 1", 5, what="the count of rooms online")

        # All rooms until a time of day: one retained plan for every room.
        until = (datetime.datetime.now() + datetime.timedelta(minutes=10)).replace(second=0, microsecond=0)
        if until.date() != datetime.date.today():
            self.skipTest("too close to midnight for a time of day today")
        page.click("#all")
        page.js("document.getElementById('until').value = arguments[0]", until.strftime("%H:%M"))
        seen, before = len(watch.received()), now_ms()
        page.click("#start-until")
        topic, command, plan = self.sent(watch, seen)
        self.assertEqual(topic, ALL)
        self.assertEqual(set(command), {"command", "end_at", "id", "sent_at"})
        self.assertEqual((command["command"], command["end_at"]), ("start", int(until.timestamp() * 1000)))
        self.assertTrue(before <= command["sent_at"] <= now_ms(), command)
        self.assertEqual(self.control(ALL).wait_message(ALL, plan), (ALL, plan, True), "retained")
        # Each room's answer on its card, a refusal with its reason.
        wait_for(lambda: page.card("101")["ack"] == "开始：已执行", 10, what="101's ack")
        wait_for(lambda: page.card("104")["ack"] == "开始：未执行：locked by the room", 10, what="104's refusal")
        self.assertEqual(page.card("105")["ack"], "开始：离线，上线后执行")
        wait_for(lambda: page.card("102")["state"] == "计时中", 10, what="102 running")

        # A message for one room, sent as text: not retained, and shown as text.
        page.click("#all")
        page.click('.room[data-room="102"] .pick')
        self.assertEqual(page.text("#picked"), "已选 1 间")
        text = "请停笔 <b>102</b>"
        page.type("message", text)
        seen = len(watch.received())
        page.click("#message-send")
        topic, message, _ = self.sent(watch, seen)
        self.assertEqual(topic, command_topic("102"))
        self.assertEqual(set(message), {"command", "text", "id"})
        self.assertEqual((message["command"], message["text"]), ("message", text))
        self.assertNotEqual(message["id"], command["id"])
        # The broker sends a subscriber the retained messages in the order of
        # its topics: once the plan for all has come, the room's would have.
        late = self.control(command_topic("102"), ALL)
        late.wait_message(ALL, plan)
        self.assertEqual(late.received(command_topic("102")), [], "the message was retained")
        wait_for(lambda: page.card("102")["message"] == text, 10, what="the room's message on its card")
        self.assertEqual(page.card("102")["markup"], 0)
        wait_for(lambda: page.card("102")["ack"] == "消息：已执行", 10, what="102's ack")
        # No script error nor anything the page's policy refused (the site has no icon).
        self.assertEqual([m["message"] for m in page.driver.get_log("browser")
                          if m["level"] == "SEVERE" and "favicon.ico" not in m["message"]], [])


if __name__ == "__main__":
    unittest.main()
