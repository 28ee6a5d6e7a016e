#!/usr/bin/python3
"""Makes the pictures of docs/remote.md and the README:

- docs/remote-phone.png: the control page on a 360 x 640 phone screen, just
  after it started a ten-minute countdown;
- docs/remote-panel.png: the timer's own screen with the 远程控制 panel open
  (its two QR codes and the address), at half size.

The timer runs as the end-to-end tests run it (an Xvfb of its own, a build in
build/ or $QHSY_BUILD), with remote = local and settings, secrets and state in
a temporary folder; the page is opened from the link --remote-links prints, in
headless chromium driven by selenium (Debian: chromium, chromium-driver,
python3-selenium)."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402
from PIL import Image  # noqa: E402
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PHONE = (360, 640)
PANEL_WIDTH = 960
REMOTE_ROW = "远程控制"
TITLE = "高三数学期末考试"


def free_port():
    """The default port when nothing else holds it (the panel then shows
    the address a user sees), else any free one."""
    for port in (8765, 0):
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return s.getsockname()[1]
    raise AssertionError("no free port")


def trace_text(app):
    """The trace, its texts (menu labels) decoded from GBK."""
    try:
        with open(app.trace, "rb") as f:
            return [line.decode("gbk", errors="replace") for line in f.read().splitlines()]
    except FileNotFoundError:
        return []


def menu_row(app, since, label):
    """The window-relative rectangle of a menu row opened after trace line `since`."""
    for line in trace_text(app)[since:]:
        # "<ms> menu row <n> <x> <y> <w> <h> <label>"
        parts = line.split(" ", 8)
        if parts[1:3] == ["menu", "row"] and len(parts) == 9 and parts[8] == label:
            return tuple(map(int, parts[4:8]))
    return None


def control_link(app):
    """The control link, as `qhsy-timeout --remote-links` prints it with the
    timer's own settings and state folders."""
    env = harness.program_env(app.runtime_dir)
    env.pop("DISPLAY", None)
    out = subprocess.run([harness.EXE, "--remote-links"], env=env, check=True, capture_output=True, text=True,
                         timeout=30).stdout
    links = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
    return links["control"]


def check_page_types(link):
    """The page's script and style with their own types: the browser runs
    and applies nothing else (the server sends nosniff)."""
    base = link.split("#", 1)[0].rstrip("/")
    for path, wanted in (("/page.js", "text/javascript"), ("/page.css", "text/css")):
        with urllib.request.urlopen(base + path, timeout=10) as answer:
            served = answer.headers.get("Content-Type", "")
        if not served.startswith(wanted):
            raise AssertionError(f"{path} is served as '{served}', not {wanted}: the browser would refuse it")


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--hide-scrollbars", f"--user-data-dir={profile}", f"--window-size={PHONE[0]},{PHONE[1]}"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # A phone: its width, its height, its meta viewport.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": PHONE[0], "height": PHONE[1], "deviceScaleFactor": 1, "mobile": True})
    return driver


def phone_picture(driver, link):
    """Sets 0:10:00 on the page and starts it; the page once it shows the countdown running."""
    driver.get(link)
    data = lambda name: driver.execute_script(f"return document.body.dataset.{name}")  # noqa: E731
    harness.wait_for(lambda: data("connected") == "yes" and data("state"), 15, what="the page to connect")
    for field, value in (("hours", "0"), ("minutes", "10"), ("seconds", "0")):
        box = driver.find_element(By.ID, field)
        box.clear()
        box.send_keys(value)
    harness.wait_for(lambda: driver.find_element(By.ID, "start").is_enabled(), 10, what="开始 to be enabled")
    driver.find_element(By.ID, "start").click()
    harness.wait_for(lambda: data("state") == "running", 10, what="the page to show the countdown running")
    # A second and a half into it, the start's acknowledgement line gone.
    time.sleep(1.5)
    driver.execute_script("window.scrollTo(0, 0)")
    path = tempfile.mktemp(suffix=".png")
    driver.save_screenshot(path)
    shot = Image.open(path).convert("RGB")
    os.unlink(path)
    if shot.size != PHONE:
        shot = shot.crop((0, 0, *PHONE))
    return shot


def panel_picture(display, app):
    """Opens the menu with a right click, chooses 远程控制 and takes the screen with the panel."""
    wx, wy, _, _ = app.geometry()
    since = len(trace_text(app))
    display.xdotool("mousemove", wx + 400, wy + 300, "click", 3)
    rx, ry, rw, rh = harness.wait_for(lambda: menu_row(app, since, REMOTE_ROW), 10, what="the menu's 远程控制 row")
    since = len(trace_text(app))
    display.click(wx + rx + rw // 2, wy + ry + rh // 2)
    opened = harness.wait_for(lambda: [int(l.split(" ")[0]) for l in trace_text(app)[since:]
                                       if l.split(" ")[1:] == ["remote", "panel", "open"]], 10,
                              what="the panel")[0]
    harness.wait_for(lambda: any(ms > opened for ms in app.frames()), 10, what="the frame that draws it")
    shot = display.screenshot()
    return shot.resize((PANEL_WIDTH, shot.size[1] * PANEL_WIDTH // shot.size[0]), Image.LANCZOS)


def main():
    display = harness.Display()
    app = driver = None
    profile = tempfile.mkdtemp(prefix="qhsy-chromium-")
    try:
        app = harness.App(display, settings={"remote": "local", "remote_port": free_port(), "title": TITLE})
        app.wait_window()
        harness.wait_for(lambda: any(" remote listening " in l for l in trace_text(app)), 10,
                         what=f"the remote server: {app.stderr_text()}")
        link = control_link(app)
        check_page_types(link)
        driver = browser(profile)
        phone = phone_picture(driver, link)
        panel = panel_picture(display, app)
    finally:
        if driver:
            driver.quit()
        if app:
            app.cleanup()
        display.close()
        shutil.rmtree(profile, ignore_errors=True)
    phone.save(os.path.join(HERE, "remote-phone.png"), optimize=True)
    panel.save(os.path.join(HERE, "remote-panel.png"), optimize=True)


if __name__ == "__main__":
    main()
