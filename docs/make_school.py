#!/usr/bin/python3
"""Makes docs/school-page.png, the README's picture of the school's page: a
real RabbitMQ (started as the end-to-end tests start it, from the shipped
configuration), twelve real timers of an exam (SDL's dummy video driver, a
build in build/ or $QHSY_BUILD) joined to it, started until one time, one
room stopped, messages to two rooms, one PC gone dark; the page served by a
timer at /school/ and opened in headless Chromium at 1920 x 1080, logged in
with the control account, three rooms selected.

Needs what the end-to-end tests need: rabbitmq-server, chromium,
chromium-driver, python3-selenium, python3-paho-mqtt."""
import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from brokers import Client, RabbitMQ  # noqa: E402
from harness import App, wait_for  # noqa: E402
from test_remote import free_port, remote_args  # noqa: E402
from test_school import NoDisplay, states  # noqa: E402
from test_school_page import Desktop  # noqa: E402

P = "qhsy-timeout"
ROOMS = {"A101": "数学", "A102": "语文", "A103": "英语", "A104": "物理", "A105": "化学", "A106": "生物",
         "A107": "数学", "A108": "语文", "A109": "英语", "A110": "物理", "A111": "化学", "A112": "历史"}
SELECTED = ("A105", "A106", "A107")
now_ms = lambda: int(time.time() * 1000)  # noqa: E731


def main():
    out = os.path.join(HERE, "school-page.png")
    with RabbitMQ(rooms=list(ROOMS)) as broker:
        apps = {}
        try:
            for room, subject in ROOMS.items():
                apps[room] = App(NoDisplay(), settings={
                    "broker": broker.mqtt_url, "room": room, "broker_user": room,
                    "broker_password_file": broker.password_file(room), "broker_ca": broker.ca_file,
                    "title": subject})
            control = Client(broker, user=broker.control_user)
            control.subscribe(f"{P}/rooms/+/state")
            wait_for(lambda: len(states(control)) == len(ROOMS), timeout=30, what="every room online")

            def send(topic, command, retain=False):
                control.publish(f"{P}/{topic}/command", json.dumps({**command, "sent_at": now_ms()}), retain=retain)

            end_at = (now_ms() // 60_000 + 90) * 60_000
            send("all", {"command": "start", "end_at": end_at, "id": "all"}, retain=True)
            wait_for(lambda: all(s["state"] == "running" for s in states(control).values()), timeout=20,
                     what="every room running")
            send("rooms/A104", {"command": "stop", "id": "stop"}, retain=True)
            for room, text in (("A104", "请停笔，开始交卷"), ("A110", "请停笔，开始交卷"), ("A107", "还剩 30 分钟")):
                send(f"rooms/{room}", {"command": "message", "text": text, "id": f"m-{room}"})
            port = free_port()
            server = App(NoDisplay(), args=remote_args(port))
            apps["server"] = server
            wait_for(lambda: f"remote listening {port}" in "\n".join(server.trace_lines()), timeout=20,
                     what="the page's server")
            page = Desktop(broker)
            try:
                page.driver.get(f"http://127.0.0.1:{port}/school/")
                page.log_in(broker.ws_url, broker.control_user, broker.control_password)
                wait_for(lambda: page.text("#connection") == "已连接", timeout=15, what="the page connected")
                # Rooms come in with their live states, every 5 s.
                wait_for(lambda: page.js("return document.querySelectorAll('.room').length") == len(ROOMS),
                         timeout=15, what="the rooms on the page")
                # A PC gone dark while the page watches (RabbitMQ hands a
                # new page no kept states through a wildcard).
                apps["A112"].proc.send_signal(signal.SIGKILL)
                offline = "return document.querySelector('.room[data-room=\"A112\"]').dataset.state"
                wait_for(lambda: page.js(offline) == "offline", timeout=30, what="A112 offline")
                for room in SELECTED:
                    page.click(f'.room[data-room="{room}"] input[type=checkbox]')
                time.sleep(2)
                page.driver.save_screenshot(out)
            finally:
                page.close()
            control.close()
        finally:
            for app in apps.values():
                app.cleanup()
    print(out)


if __name__ == "__main__":
    main()
