"""The remote control end to end: build/qhsy-timeout under Xvfb serves its
page and API on loopback, Chromium on a phone-sized screen drives it, the
codes on the timer's panel are its links, and what is not the page (another
site, the view link, a flood of clients) cannot move or stall the timer."""
import concurrent.futures
import http.client
import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from harness import E2E, EXE, program_env, wait_for, wall_time, BUTTON_START, BUTTON_STOP, TITLE, VISIBLE
from test_room import choose, gbk_lines, open_menu, traced

CHROMIUM, CHROMEDRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"
PHONE_WIDTH, PHONE_HEIGHT = 360, 640
EXPIRED = "此链接已失效"
# The trace's clock is CLOCK_MONOTONIC in ms, as time.monotonic.
now_ms = lambda: time.monotonic() * 1000  # noqa: E731


def free_port():
    """A port nothing listens on now: each timer gets its own, so runs never collide."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def remote_args(port):
    return ["--remote", "local", "--remote-port", str(port)]


def remote_links(app, args=()):
    """{"control": link, "view": link} as --remote-links prints them for this
    app's settings and state directory."""
    out = subprocess.run([EXE, *args, "--remote-links"], env=program_env(app.runtime_dir), capture_output=True,
                         text=True, timeout=30, check=True).stdout
    return dict(line.split(": ", 1) for line in out.splitlines())


def secret_of(link):
    return link.rsplit("=", 1)[1]


def call(port, method, path, secret=None, body=None, source="127.0.0.1", timeout=10):
    """(status, decoded JSON or text) of one request on a connection of its own."""
    headers = {} if secret is None else {"Authorization": f"Bearer {secret}"}
    data = None
    if body is not None:
        data = json.dumps(body)
        headers["Content-Type"] = "application/json"
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout, source_address=(source, 0))
    try:
        conn.request(method, path, body=data, headers=headers)
        response = conn.getresponse()
        raw = response.read().decode("utf-8", errors="replace")
    finally:
        conn.close()
    try:
        return response.status, json.loads(raw)
    except ValueError:
        return response.status, raw


def content_type(port, path):
    """(status, Content-Type) of a GET."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request("GET", path)
        response = conn.getresponse()
        response.read()
        return response.status, response.getheader("Content-Type", "")
    finally:
        conn.close()


def remote_lines(app):
    """The trace's lines of the remote control, without their times."""
    return [line.decode("utf-8", errors="replace") for line in gbk_lines(app) if line.startswith(b"remote")]


def as_ms(shown):
    """"HH:MM:SS.mmm" as milliseconds."""
    hms, _, ms = shown.partition(".")
    h, m, s = map(int, hms.split(":"))
    return ((h * 60 + m) * 60 + s) * 1000 + int(ms)


def timer_end(app):
    """The wall-clock end (epoch ms) the timer's display counts down to: each
    tick's trace time plus the time it shows, over the last few ticks."""
    ends = sorted(ms + left for ms, left in app.remaining()[-9:] if left > 0)
    if not ends:
        raise AssertionError("no ticks of a running countdown")
    return wall_time(ends[len(ends) // 2]) * 1000


def qr_codes(image):
    """What zbarimg reads in the image's QR codes, one text per code."""
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        image.save(f.name)
        result = subprocess.run(["zbarimg", "--raw", "-q", f.name], capture_output=True, text=True, timeout=30)
    # 4: no code found.
    if result.returncode not in (0, 4):
        raise AssertionError(f"zbarimg failed: {result.stderr}")
    return result.stdout.splitlines()


def holds(predicate, seconds, what):
    """Fails as soon as predicate is false within the next seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not predicate():
            raise AssertionError(f"{what}: no longer so")
        time.sleep(0.1)


def started_since(app, since):
    return any(v == "0" for _, v in app.writes(BUTTON_START, VISIBLE, since))


def stopped_since(app, since):
    return any(v == "1" for _, v in app.writes(BUTTON_START, VISIBLE, since))


class ForeignSite:
    """Another site on loopback, as a page the room's browser might open: it
    serves one HTML page from a thread of the test."""

    def __init__(self, html):
        page = html.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class RawSocket:
    """A bare WebSocket client, to see what the server itself does: the
    upgrade's status, JSON text frames out, frames in."""

    def __init__(self, port, origin=None):
        lines = ["GET /api/ws HTTP/1.1", f"Host: 127.0.0.1:{port}", "Upgrade: websocket", "Connection: Upgrade",
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"]
        if origin is not None:
            lines.append(f"Origin: {origin}")
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split()[1])

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed without a close frame")
            data += chunk
        return data

    def send(self, message):
        payload, mask = json.dumps(message).encode(), os.urandom(4)
        n = len(payload)
        # Masked, as from every client; these messages are short.
        size = bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + n.to_bytes(2, "big")
        self.sock.sendall(b"\x81" + size + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self):
        """The next message as JSON, or ("close", code) for a close frame."""
        first, second = self._read(2)
        size = second & 0x7F
        if size >= 126:
            size = int.from_bytes(self._read(2 if size == 126 else 8), "big")
        payload = self._read(size)
        if first & 0x0F == 8:
            return "close", int.from_bytes(payload[:2], "big")
        return json.loads(payload)

    def close_code(self):
        """The code of the close frame the server sends, past any messages before it."""
        while True:
            message = self.receive()
            if isinstance(message, tuple):
                return message[1]

    def close(self):
        self.sock.close()


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def listening_ports(pid):
    """The TCP ports the process listens on, from its sockets' inodes."""
    return tcp_ports(pid)[0]


def tcp_ports(pid):
    """(the TCP ports the process listens on, the remote ports of its other
    TCP sockets), from its sockets' inodes."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    listening, remote = set(), set()
    for table in ("tcp", "tcp6"):
        with open(f"/proc/{pid}/net/{table}") as f:
            for row in f.readlines()[1:]:
                fields = row.split()
                if fields[9] not in inodes:
                    continue
                # State 0A: LISTEN.
                if fields[3] == "0A":
                    listening.add(int(fields[1].rsplit(":", 1)[1], 16))
                else:
                    remote.add(int(fields[2].rsplit(":", 1)[1], 16))
    return listening, remote


def connect(port):
    """A blocking connection (no timeout: closed_by_server must not wait)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.settimeout(None)
    return sock


def closed_by_server(sock):
    """Whether the other end has closed the connection, without waiting."""
    try:
        return sock.recv(1, socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


class SlowHeaders:
    """A client that sends its request's headers a byte a second, forever if
    let: .closed_after is how long it took the server to hang up."""

    def __init__(self, port):
        self.sock = connect(port)
        self.stop = threading.Event()
        self.closed_after = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        began = time.monotonic()
        data = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 1000
        for byte in data:
            try:
                self.sock.send(bytes([byte]))
            except OSError:
                break
            if self.stop.wait(1) or closed_by_server(self.sock):
                break
        if not self.stop.is_set():
            self.closed_after = time.monotonic() - began

    def close(self):
        self.stop.set()
        self.thread.join()
        self.sock.close()


class Phone:
    """Chromium with a fresh profile, its page laid out as on a phone."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="qhsy-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    f"--user-data-dir={self.profile}", f"--window-size={PHONE_WIDTH},{PHONE_HEIGHT}"):
            options.add_argument(arg)
        try:
            self.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        # Headless windows are kept at least 500 pixels wide: the viewport is
        # made the phone's so the page is laid out as a phone would.
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": PHONE_WIDTH, "height": PHONE_HEIGHT, "deviceScaleFactor": 2, "mobile": True})

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def body(self, name):
        return self.js("return document.body.dataset[arguments[0]] || null", name)

    def text(self, element_id):
        return self.js("return document.getElementById(arguments[0]).textContent", element_id)

    def hidden(self, element_id):
        return self.js("return document.getElementById(arguments[0]).hidden", element_id)

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def wait_body(self, name, value, timeout=10):
        wait_for(lambda: self.body(name) == value, timeout, what=f"the page's data-{name} to be {value}")

    def connected(self, link, role):
        """Opens the link and waits for the page's socket to say hello."""
        self.open(link)
        try:
            self.wait_body("connected", "yes")
        except AssertionError as e:
            # Why the page never ran or connected is in the console.
            raise AssertionError(f"{e}; console: {[m['message'] for m in self.driver.get_log('browser')]}")
        if self.body("role") != role:
            raise AssertionError(f"the page's role is {self.body('role')}, not {role}")

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


class Remote:
    """Mixed into the test cases below, before E2E (every "class X(" line of
    this file is a ctest case): each test's timer on a port of its own, and
    the browsers, sites and sockets a test opens are closed after it,
    whatever happened."""

    def setUp(self):
        super().setUp()
        self.port = free_port()

    def phone(self):
        phone = Phone()
        self.addCleanup(phone.close)
        return phone

    def serve_foreign(self, html):
        site = ForeignSite(html)
        self.addCleanup(site.close)
        return site

    def raw_socket(self, origin=None):
        sock = RawSocket(self.port, origin)
        self.addCleanup(sock.close)
        return sock

    def start_remote(self, **kw):
        app = self.start(**kw)
        traced(app, f"remote listening {self.port}".encode())
        return app


class PhonePage(Remote, E2E):
    def test_the_panels_codes_are_the_control_and_view_links(self):
        args = remote_args(self.port)
        app = self.start_remote(args=args)
        links = remote_links(app, args)
        self.assertEqual(set(links), {"control", "view"})
        chosen = choose(self, app, "远程控制")
        traced(app, b"frame", traced(app, b"remote panel open", chosen))
        shot = self.display.screenshot()
        half = self.width // 2
        self.assertEqual(qr_codes(shot.crop((0, 0, half, self.height))), [links["control"]], "the left code")
        self.assertEqual(qr_codes(shot.crop((half, 0, self.width, self.height))), [links["view"]], "the right code")

        # A click anywhere closes it, and the codes go with it.
        seen = len(gbk_lines(app))
        self.click((half, self.height // 2))
        traced(app, b"frame", traced(app, b"remote panel close", seen))
        wait_for(lambda: qr_codes(self.display.screenshot()) == [], 5, what="the codes gone")

    def test_the_phone_drives_the_timer_and_shows_its_time(self):
        args = remote_args(self.port)
        app = self.start_remote(args=args)
        control = remote_links(app, args)["control"]
        # Served with nosniff: a browser runs the script and applies the
        # style only under their own media types.
        for path, media_type in (("/", "text/html"), ("/page.js", "text/javascript"), ("/page.css", "text/css")):
            with self.subTest(path):
                status, given = content_type(self.port, path)
                self.assertEqual((status, given.split(";")[0].strip()), (200, media_type), given)
        phone = self.phone()
        phone.connected(control, "control")
        self.assertEqual(phone.js("return [innerWidth, innerHeight]"), [PHONE_WIDTH, PHONE_HEIGHT])

        for field, value in (("hours", "0"), ("minutes", "0"), ("seconds", "30")):
            box = phone.driver.find_element(By.ID, field)
            box.clear()
            box.send_keys(value)
        pressed = now_ms()
        phone.click("start")
        wait_for(lambda: started_since(app, pressed), 5, what="the timer to start")
        self.running(app)
        phone.wait_body("state", "running")
        self.assertLessEqual(call(self.port, "GET", "/api/state", secret_of(control))[1]["remaining_ms"], 30_000)

        # The API's end is the timer's; the page shows the time to it, frame by frame.
        self.page_agrees(phone, app, secret_of(control))

        # A minute more, from the phone: the room's display and the page move alike.
        phone.click("add1")
        wait_for(lambda: app.remaining()[-1][1] > 60_000, 5, what="the minute added on the timer")
        wait_for(lambda: as_ms(phone.text("time")) > 60_000, 5, what="the minute added on the page")
        self.page_agrees(phone, app, secret_of(control))

        # A message typed on the phone (UTF-8) is the room's (GBK), and goes.
        message = "请停笔 Room 12"
        phone.driver.find_element(By.ID, "message-text").send_keys(message)
        phone.click("message-send")
        wait_for(lambda: ("message " + message).encode("gbk") in gbk_lines(app), 5, what="the message on the timer")
        wait_for(lambda: phone.text("message") == message and not phone.hidden("message"), 5,
                 what="the message on the page")
        self.assertEqual(call(self.port, "GET", "/api/state", secret_of(control))[1]["message"], message)
        phone.click("message-clear")
        wait_for(lambda: b"message clear" in gbk_lines(app), 5, what="the message cleared")
        wait_for(lambda: phone.hidden("message"), 5, what="the page's message gone")

        pressed = now_ms()
        phone.click("stop")
        wait_for(lambda: stopped_since(app, pressed), 5, what="the timer to stop")
        phone.wait_body("state", "stopped")
        wait_for(lambda: phone.text("time") == app.display_text(), 3,
                 what=f"the page's time {phone.text('time')} to be the timer's {app.display_text()}")
        self.assertFalse(phone.driver.find_element(By.ID, "start").get_property("disabled"))
        controls = lambda: [app.visible(u) for u in (BUTTON_START, BUTTON_STOP, TITLE)]  # noqa: E731
        stopped = controls()

        # Locked from the phone: the room loses its stop button and title;
        # the phone's stop still ends the countdown and brings them back.
        pressed = now_ms()
        phone.click("start")
        wait_for(lambda: started_since(app, pressed), 5, what="the timer to start again")
        phone.wait_body("state", "running")
        self.assertTrue(phone.hidden("locked"))
        phone.click("lock")
        wait_for(lambda: not phone.hidden("locked"), 5, what="the page to show the lock")
        wait_for(lambda: not app.visible(BUTTON_STOP) and not app.visible(TITLE), 5, what="the timer locked")
        self.assertTrue(call(self.port, "GET", "/api/state", secret_of(control))[1]["locked"])
        pressed = now_ms()
        phone.click("stop")
        wait_for(lambda: stopped_since(app, pressed), 5, what="the locked timer to stop")
        wait_for(lambda: controls() == stopped, 5, what=f"the controls of a stopped timer {stopped}, not {controls()}")
        phone.wait_body("state", "stopped")
        wait_for(lambda: phone.hidden("locked"), 5, what="the page's lock gone")
        # Each click one command, no more.
        self.assertEqual(remote_lines(app), [f"remote listening {self.port}", "remote start", "remote add_ms",
                                             "remote message", "remote message", "remote stop", "remote start",
                                             "remote lock", "remote stop"])

    def page_agrees(self, phone, app, secret):
        """The running countdown's end, as the API gives it, is the one the
        timer counts to, and the page shows the time to it: each within 100 ms."""
        # timer_end's ticks all of this end, not of one before a change.
        ticks = len(app.remaining())
        wait_for(lambda: len(app.remaining()) > ticks + 9, 3, what="ten ticks")
        status, state = call(self.port, "GET", "/api/state", secret)
        self.assertEqual((status, state["state"]), (200, "running"))
        # At five ticks of the timer, the page's time as shown then.
        for _ in range(5):
            ticks = len(app.remaining())
            wait_for(lambda: len(app.remaining()) > ticks, 3, what="the next tick")
            shown, browser_now = phone.js("return [document.getElementById('time').textContent, Date.now()]")
            self.assertAlmostEqual(as_ms(shown), state["end_at"] - browser_now, delta=100, msg=shown)
            self.assertAlmostEqual(as_ms(shown), timer_end(app) - browser_now, delta=100, msg=shown)
        self.assertAlmostEqual(state["end_at"], timer_end(app), delta=100)


# Opens the timer's socket from another origin, with the control secret as
# the page would send it, and keeps what happens in window.seen.
FOREIGN_PAGE = """<!doctype html><meta charset="utf-8"><title>elsewhere</title><script>
window.seen = [];
const ws = new WebSocket("ws://127.0.0.1:%(port)d/api/ws");
ws.onopen = () => {
  seen.push("open");
  ws.send(JSON.stringify({auth: "%(secret)s"}));
  ws.send(JSON.stringify({type: "command", command: "stop", id: 1}));
};
ws.onmessage = (e) => seen.push("message " + e.data);
ws.onerror = () => seen.push("error");
ws.onclose = (e) => seen.push("close " + e.code);
</script>"""


class ViewLink(Remote, E2E):
    def test_the_view_link_only_views_and_other_sites_cannot_connect(self):
        app = self.start_remote(settings={"remote": "local", "remote_port": self.port})
        links = remote_links(app)
        control, view = secret_of(links["control"]), secret_of(links["view"])
        status, answer = call(self.port, "POST", "/api/command", control, {"command": "start", "duration_ms": 60_000})
        self.assertEqual((status, answer["ok"]), (200, True), answer)
        self.running(app)

        # The view secret reads the state but moves nothing.
        self.assertEqual(call(self.port, "GET", "/api/state", view)[1]["state"], "running")
        for command in ({"command": "stop"}, {"command": "lock"}, {"command": "message", "text": "x"}):
            with self.subTest(command=command["command"]):
                status, answer = call(self.port, "POST", "/api/command", view, command)
                self.assertEqual((status, answer["ok"]), (403, False), answer)

        # Only the page's own origin (or a client that sends none) may open the socket.
        own = f"http://127.0.0.1:{self.port}"
        for origin, expected in ((own, 101), (None, 101), ("http://127.0.0.1:1", 403), ("null", 403),
                                 (f"http://evil.example:{self.port}", 403), (f"{own}.evil.example", 403)):
            with self.subTest(origin=origin):
                self.assertEqual(self.raw_socket(origin).status, expected)
        # Nor does a browser on another site get it, secret or not.
        phone = self.phone()
        site = self.serve_foreign(FOREIGN_PAGE % {"port": self.port, "secret": control})
        phone.open(site.url)
        seen = wait_for(lambda: phone.js("return window.seen && window.seen.some(e => e.startsWith('close')) "
                                         "? window.seen : null"), 10, what="the other site's socket to close")
        self.assertNotIn("open", seen)
        self.assertFalse([e for e in seen if e.startswith("message")], seen)
        self.assertEqual(remote_lines(app), [f"remote listening {self.port}", "remote start"])

        # The view page: the time, live, and nothing to press.
        phone.connected(links["view"], "view")
        self.assertEqual(phone.driver.find_elements(By.ID, "start"), [], "a start button on the view page")
        phone.wait_body("state", "running")
        wait_for(lambda: 0 < as_ms(phone.text("time")) < 60_000, 5, what="the time on the page")
        shown = phone.text("time")
        wait_for(lambda: phone.text("time") != shown, 3, what="the time to move")
        self.assertEqual(call(self.port, "GET", "/api/state", view)[1]["state"], "running")

    def test_new_links_end_the_old_ones(self):
        args = remote_args(self.port)
        app = self.start_remote(args=args)
        old = remote_links(app, args)
        control = secret_of(old["control"])
        status, answer = call(self.port, "POST", "/api/command", control, {"command": "start", "duration_ms": 60_000})
        self.assertEqual(status, 200, answer)
        sock = self.raw_socket()
        sock.send({"auth": control})
        self.assertEqual(sock.receive(), {"type": "hello", "role": "control"})
        self.assertEqual(sock.receive()["type"], "state")

        chosen = choose(self, app, "更换远程链接")
        traced(app, b"remote links renewed", chosen)
        self.assertEqual(sock.close_code(), 4401)
        for secret in (control, secret_of(old["view"])):
            status, answer = call(self.port, "GET", "/api/state", secret)
            self.assertEqual((status, answer["ok"]), (401, False))
        late = self.raw_socket()
        late.send({"auth": control})
        self.assertEqual(late.close_code(), 4401)
        new = remote_links(app, args)
        self.assertEqual({secret_of(link) for link in new.values()} & {secret_of(link) for link in old.values()},
                         set())
        for role, link in new.items():
            with self.subTest(role):
                self.assertEqual(call(self.port, "GET", "/api/state", secret_of(link))[1]["state"], "running")

        # An open page hears that its link is dead, says so and stays off; the
        # newest link works in the same tab.
        phone = self.phone()
        phone.connected(new["control"], "control")
        chosen = choose(self, app, "更换远程链接")
        traced(app, b"remote links renewed", chosen)
        phone.wait_body("connected", "no")
        wait_for(lambda: EXPIRED in phone.text("banner") and not phone.hidden("banner"), 5, what="the page's notice")
        # Well past the page's first retry.
        holds(lambda: phone.body("connected") == "no" and EXPIRED in phone.text("banner"), 3,
              what="the page off with its notice")
        phone.connected(remote_links(app, args)["control"], "control")
        pressed = now_ms()
        phone.click("stop")
        wait_for(lambda: stopped_since(app, pressed), 5, what="the newest link to stop the timer")
        # No secret, old or new, reaches the trace or standard error.
        with open(app.trace, "rb") as f:
            logs = f.read() + app.stderr_text().encode()
        for link in (*old.values(), *new.values(), *remote_links(app, args).values()):
            self.assertNotIn(secret_of(link).encode(), logs)


# The flood's requests in turn: (method, path, secret, what may answer).
# None of them carries the secret; while every connection is taken, a new
# one is closed at once ("closed").
FLOOD = (
    ("GET", "/api/state", None, {401, 429}),
    ("GET", "/api/state", "not-the-secret", {401, 429}),
    ("POST", "/api/command", "not-the-secret", {401, 429}),
    ("GET", "/api/ws", None, {426, 429}),
    ("GET", "/", None, {200}),
    ("GET", "/nope", None, {404}),
)
# The flood comes from another loopback address: the failures it makes are
# counted against that address, not against the room's own checks.
FLOOD_SOURCE = "127.0.0.2"


class Abuse(Remote, E2E):
    def test_a_flood_neither_stalls_the_countdown_nor_keeps_the_page_from_its_users(self):
        args = remote_args(self.port)
        app = self.start_remote(args=args)
        control = secret_of(remote_links(app, args)["control"])
        status, answer = call(self.port, "POST", "/api/command", control, {"command": "start", "duration_ms": 120_000})
        self.assertEqual(status, 200, answer)
        self.running(app)
        # The server's first answers allocate what later ones reuse.
        for path in ("/", "/page.js", "/api/state"):
            self.assertEqual(call(self.port, "GET", path, control)[0], 200, path)
        rss_before = rss_kb(app.proc.pid)
        began = now_ms()

        slow = SlowHeaders(self.port)
        self.addCleanup(slow.close)
        answered = []

        def one(n):
            method, path, secret, _ = FLOOD[n % len(FLOOD)]
            try:
                status = call(self.port, method, path, secret, {"command": "stop"} if method == "POST" else None,
                              source=FLOOD_SOURCE)[0]
                answered.append(n)
                return status
            except (ConnectionError, http.client.HTTPException):
                return "closed"
            except TimeoutError:
                return "no answer"

        idle = []

        def close_idle():
            for s in idle:
                s.close()
        self.addCleanup(close_idle)
        with concurrent.futures.ThreadPoolExecutor(20) as pool:
            outcomes = pool.map(one, range(1000))
            # Idle connections by the hundred once the flood is under way:
            # past the server's 64 they are closed at once, the rest when
            # their headers are late.
            wait_for(lambda: len(answered) > 300, 20, what="300 answers to the flood")
            for _ in range(200):
                idle.append(connect(self.port))
            outcomes = list(outcomes)
        # At once: well before the idle ones' headers are due (5 s).
        wait_for(lambda: sum(map(closed_by_server, idle)) >= 200 - 64, 2, what="the surplus connections closed")
        wait_for(lambda: all(map(closed_by_server, idle)), 15, what="the idle connections closed")
        wait_for(lambda: slow.closed_after is not None, 15, what="the slow client closed")
        ended = now_ms()
        close_idle()

        for n, outcome in enumerate(outcomes):
            method, path, secret, expected = FLOOD[n % len(FLOOD)]
            if outcome not in expected | {"closed"}:
                self.fail(f"{method} {path} (secret {secret}) answered {outcome}")
        self.assertIn(429, outcomes, "the flood's failures are limited")
        self.assertLess(slow.closed_after, 15)

        # All along the countdown ticked at its pace, and kept its time.
        ticks = [(ms, left) for ms, left in app.remaining() if began <= ms <= ended]
        gaps = [b[0] - a[0] for a, b in zip(ticks, ticks[1:])]
        self.assertGreater(len(ticks), 10)
        self.assertLess(max(gaps), 300, "the longest pause between ticks")
        (first_ms, first_left), (last_ms, last_left) = ticks[0], ticks[-1]
        self.assertAlmostEqual(first_left - last_left, last_ms - first_ms, delta=100)
        self.assertLess(rss_kb(app.proc.pid) - rss_before, 20 * 1024, "memory grown, kB")

        # The room's own page and API answer as before; the flood's address is still held off.
        status, page = call(self.port, "GET", "/")
        self.assertEqual(status, 200)
        self.assertIn('id="time"', page)
        status, state = call(self.port, "GET", "/api/state", control)
        self.assertEqual((status, state["state"]), (200, "running"))
        self.assertEqual(call(self.port, "GET", "/api/state", control, source=FLOOD_SOURCE)[0], 429)
        self.assertEqual(remote_lines(app), [f"remote listening {self.port}", "remote start"])


class RemoteOff(Remote, E2E):
    def test_off_nothing_listens_and_the_menu_has_no_remote_rows(self):
        rows = ("远程控制".encode("gbk"), "更换远程链接".encode("gbk"))
        # A broker's port that takes the connection and says nothing.
        broker = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(broker.close)
        broker_port = broker.getsockname()[1]
        # (settings, the ports it listens on, the ports it connects to,
        # whether the menu has the rows); "local" and "broker" show the checks
        # would see a server and a connection.
        for name, settings, ports, peers, in_menu in (
                ("no settings", None, set(), set(), False),
                ("off", {"remote": "off", "remote_port": self.port}, set(), set(), False),
                ("local", {"remote": "local", "remote_port": self.port}, {self.port}, set(), True),
                ("broker", {"broker": f"mqtt://127.0.0.1:{broker_port}"}, set(), {broker_port}, False)):
            with self.subTest(name):
                app = self.start(settings=settings)
                if ports:
                    traced(app, b"remote listening")
                if peers:
                    traced(app, b"broker joining")
                    wait_for(lambda: tcp_ports(app.proc.pid)[1] == peers, what="the connection to the broker")
                self.assertEqual(tcp_ports(app.proc.pid), (ports, peers))
                menu = open_menu(self, app)
                self.assertEqual([r in menu for r in rows], [in_menu] * 2)
                seen = len(gbk_lines(app))
                self.display.key("Escape")
                traced(app, b"menu close", seen)
                if not ports:
                    self.assertEqual(remote_lines(app), [])
                    links = subprocess.run([EXE, "--remote-links"], env=program_env(app.runtime_dir),
                                           capture_output=True, text=True, timeout=30)
                    self.assertNotEqual(links.returncode, 0)
                    self.assertIn("Remote control is off", links.stderr)
                    with self.assertRaises(ConnectionRefusedError):
                        socket.create_connection(("127.0.0.1", self.port), timeout=5).close()
                app.cleanup()


if __name__ == "__main__":
    unittest.main()
