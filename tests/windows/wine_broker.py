#!/usr/bin/python3
"""A Windows build joins the school's broker: a Mosquitto with TLS from the
shipped configuration (tests/e2e/brokers.py), the executable under Wine (the
twin under wine64 here, the PE32 under wine32 in the VM) as room "wine" with
its CA and password file given as Windows paths, a start sent to all rooms,
and the room's ack and running state back on the broker.
    tests/windows/wine_broker.py WINE EXE
Prints one line, and exits 0 when the twin took the start."""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from brokers import Client, Mosquitto  # noqa: E402

PREFIX = "qhsy-timeout"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def latest_state(control):
    states = [json.loads(p) for t, p, _ in control.received(f"{PREFIX}/rooms/wine/state")]
    return states[-1] if states else {}


def wait(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def main(wine, exe):
    with Mosquitto(rooms=["wine"]) as broker:
        control = Client(broker, user=broker.control_user)
        control.subscribe(f"{PREFIX}/rooms/+/state", f"{PREFIX}/rooms/+/ack")
        stderr_path = os.path.join(broker.dir, "twin-stderr.log")
        with open(stderr_path, "wb") as stderr:
            twin = subprocess.Popen(["timeout", "300", wine, exe, "--broker", broker.mqtt_url, "--room", "wine",
                                     "--broker-user", "wine", "--broker-password-file",
                                     windows_path(broker.password_file("wine")),
                                     "--broker-ca", windows_path(broker.ca_file)],
                                    stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            joined = wait(lambda: latest_state(control).get("state") == "idle", 90)
            acked = False
            if joined:
                control.publish(f"{PREFIX}/all/command",
                                json.dumps({"command": "start", "duration_ms": 300000, "id": "wine-1"}))
                acked = wait(lambda: any(json.loads(p).get("id") == "wine-1" and json.loads(p).get("ok")
                                         for _, p, _ in control.received(f"{PREFIX}/rooms/wine/ack")), 20)
            running = acked and wait(lambda: latest_state(control).get("state") == "running", 20)
        finally:
            twin.terminate()
            twin.wait(30)
            control.close()
        with open(stderr_path, encoding="utf-8", errors="replace") as f:
            said = f.read().strip()
    if running:
        print(f"{os.path.basename(exe)} joined the broker over TLS and took a start sent to all rooms")
        return 0
    print(f"joined {joined}, acked {acked}, running {running}; stderr: {said or 'empty'}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
