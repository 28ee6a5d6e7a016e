// The timer's remote page: the room's countdown, live, and for a control
// link the commands. The secret lives only in the fragment and the first
// WebSocket message, never in a URL the server or a log could see.
(() => {
  "use strict";

  const $ = (id) => document.getElementById(id);
  const body = document.body;

  const link = /^#(control|view)=([A-Za-z0-9_\-.~]{1,256})$/.exec(location.hash);
  // A new link opened in this tab is a new session.
  addEventListener("hashchange", () => location.reload());
  if (!link) {
    $("banner").hidden = true;
    $("incomplete").hidden = false;
    return;
  }
  const role = link[1];
  const secret = link[2];
  body.dataset.role = role;
  $("app").hidden = false;

  const STATE_WORDS = { idle: "空闲", running: "计时中", stopped: "已停止", alarm: "时间到" };
  const LOST = "连接已断开，正在重新连接…";
  const EXPIRED = "此链接已失效，请重新扫描二维码";
  const TOO_MANY = "尝试次数过多，60 秒后重试…";
  const SILENCE_MS = 25_000; // the server speaks at least every 10 s
  const MAX_DURATION_MS = 99_999 * 3_600_000;

  const el = {
    time: $("time"), state: $("state"), locked: $("locked"), end: $("end"),
    banner: $("banner"), title: $("title"), message: $("message"),
  };

  // ---- time ----------------------------------------------------------------

  const pad = (n, width) => String(n).padStart(width, "0");

  function formatRemaining(ms) {
    ms = Math.max(0, Math.floor(ms));
    const h = Math.floor(ms / 3_600_000);
    const m = Math.floor(ms / 60_000) % 60;
    const s = Math.floor(ms / 1000) % 60;
    return `${pad(h, 2)}:${pad(m, 2)}:${pad(s, 2)}.${pad(ms % 1000, 3)}`;
  }

  function formatClock(epochMs) {
    const d = new Date(epochMs);
    return `${pad(d.getHours(), 2)}:${pad(d.getMinutes(), 2)}:${pad(d.getSeconds(), 2)}`;
  }

  // The timer's clock minus ours. A message is never received before it is
  // sent, so the largest recent sample is the one least delayed.
  const samples = [];
  let offset = 0;
  function sampleClock(roomNow) {
    if (!Number.isFinite(roomNow) || roomNow <= 0) return;
    samples.push(roomNow - Date.now());
    if (samples.length > 20) samples.shift();
    offset = Math.max(...samples);
  }

  let room = null;
  let shownTime = "";
  let frame = 0;

  function currentRemaining() {
    if (!room) return 0;
    switch (room.state) {
      case "running": return room.end_at - (Date.now() + offset);
      case "stopped": return room.remaining_ms;
      default: return 0; // idle and alarm show zero
    }
  }

  function drawTime() {
    frame = 0;
    const text = formatRemaining(currentRemaining());
    if (text !== shownTime) {
      shownTime = text;
      el.time.textContent = text;
      el.time.dataset.chars = text.length; // past 99 h the digits shrink to fit
    }
    if (room && room.state === "running") frame = requestAnimationFrame(drawTime);
  }

  function redraw() {
    if (frame) cancelAnimationFrame(frame);
    drawTime();
  }

  // ---- the room's state -----------------------------------------------------

  const num = (v) => (Number.isFinite(v) ? v : 0);
  const str = (v) => (typeof v === "string" ? v : "");

  function showText(node, text) {
    if (node.textContent !== text) node.textContent = text;
    node.hidden = text === "";
  }

  function applyState(msg) {
    sampleClock(msg.now);
    room = {
      state: Object.hasOwn(STATE_WORDS, msg.state) ? msg.state : "idle",
      remaining_ms: num(msg.remaining_ms),
      end_at: num(msg.end_at),
      locked: msg.locked === true,
      message: str(msg.message),
      title: str(msg.title),
      displays: num(msg.displays),
      mirror: msg.mirror === true,
      version: str(msg.version),
    };
    body.dataset.state = room.state;
    showText(el.state, STATE_WORDS[room.state]);
    el.locked.hidden = !room.locked;
    showText(el.title, room.title);
    showText(el.message, room.message);
    showText(el.end, room.state === "running" && room.end_at > 0
      ? `结束时间 ${formatClock(room.end_at - offset)}` : "");
    if (controls) controls.update();
    redraw();
  }

  // ---- connection -----------------------------------------------------------

  let ws = null;
  let connected = false;
  let canCommand = false;
  let expired = false;
  let failures = 0;
  let retryTimer = 0;
  let retryingSoon = false; // a back-off wait, not the long one after 4429
  let silenceTimer = 0;

  function setConnected(yes) {
    connected = yes;
    body.dataset.connected = yes ? "yes" : "no";
    if (yes) el.banner.hidden = true;
    if (controls) controls.update();
  }

  function showBanner(text) {
    el.banner.textContent = text;
    el.banner.hidden = false;
  }

  function connect() {
    clearTimeout(retryTimer);
    retryTimer = 0;
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const sock = new WebSocket(scheme + location.host + "/api/ws");
    ws = sock;
    expectWithin(SILENCE_MS); // also bounds a connect that hangs
    sock.onopen = () => {
      sock.send(JSON.stringify({ auth: secret }));
      expectWithin(SILENCE_MS);
    };
    sock.onmessage = (event) => {
      if (sock !== ws) return;
      expectWithin(SILENCE_MS);
      let msg;
      try { msg = JSON.parse(event.data); } catch { return; }
      if (!msg || typeof msg !== "object") return;
      if (msg.type === "hello") {
        failures = 0;
        canCommand = msg.role === "control";
        setConnected(true);
      } else if (msg.type === "state") {
        if (!connected) setConnected(true);
        applyState(msg);
      } else if (msg.type === "ack" && controls) {
        controls.acked(msg);
      }
    };
    // An error is always followed by a close, which decides what comes next.
    sock.onclose = (event) => {
      if (sock === ws) lost(event.code);
    };
  }

  function expectWithin(ms) {
    clearTimeout(silenceTimer);
    silenceTimer = setTimeout(() => {
      // A dead network may never deliver the close; do not wait for it.
      const sock = ws;
      lost(0);
      try { sock.close(); } catch { /* already gone */ }
    }, ms);
  }

  function lost(code) {
    clearTimeout(silenceTimer);
    ws = null;
    canCommand = false;
    setConnected(false);
    if (controls) controls.dropPending();
    if (code === 4401) {
      expired = true;
      showBanner(EXPIRED);
      return;
    }
    let delay;
    retryingSoon = code !== 4429;
    if (code === 4429) {
      showBanner(TOO_MANY);
      delay = 60_000;
    } else {
      showBanner(LOST);
      delay = Math.min(1000 * 2 ** failures, 10_000);
      failures++;
    }
    retryTimer = setTimeout(connect, delay);
  }

  function send(obj) {
    if (!ws || ws.readyState !== WebSocket.OPEN) return false;
    ws.send(JSON.stringify(obj));
    return true;
  }

  // A phone that sleeps or changes network comes back faster than a back-off.
  function retryNow() {
    if (!ws && !expired && retryTimer && retryingSoon) connect();
  }
  addEventListener("online", retryNow);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") retryNow();
  });

  // ---- view -----------------------------------------------------------------

  let controls = null;
  if (role === "view") {
    $("controls").remove();
    document.addEventListener("click", () => {
      const root = document.documentElement;
      if (document.fullscreenElement) return;
      const request = root.requestFullscreen || root.webkitRequestFullscreen;
      if (!request) return;
      try {
        Promise.resolve(request.call(root)).catch(() => {});
      } catch { /* not allowed here */ }
    });
  } else {
    controls = makeControls();
  }

  // ---- control --------------------------------------------------------------

  function makeControls() {
    const btn = {};
    for (const id of ["start", "stop", "clear", "lock", "unlock", "add1", "add5", "sub1",
      "message-send", "message-clear", "next-display", "mirror"]) btn[id] = $(id);
    const hours = $("hours"), minutes = $("minutes"), seconds = $("seconds");
    const text = $("message-text");
    const status = $("status");
    const pending = new Map();
    let seq = 0;
    let statusTimer = 0;
    const tag = Math.random().toString(36).slice(2, 8);

    function say(line) {
      status.textContent = line;
      clearTimeout(statusTimer);
      if (line) statusTimer = setTimeout(() => { status.textContent = ""; }, 8000);
    }

    function command(name, args = {}) {
      const id = `${tag}-${++seq}`;
      if (!send({ type: "command", command: name, ...args, id })) {
        say("未发送：连接已断开");
        return;
      }
      pending.set(id, name);
    }

    function duration() {
      const read = (input) => {
        const v = input.value.trim() === "" ? 0 : Number(input.value);
        return Number.isFinite(v) && v >= 0 ? v : NaN;
      };
      const ms = Math.round((read(hours) * 3600 + read(minutes) * 60 + read(seconds)) * 1000);
      return Number.isNaN(ms) ? NaN : ms;
    }

    document.querySelectorAll("[data-minutes]").forEach((b) => {
      b.addEventListener("click", () => {
        const total = Number(b.dataset.minutes);
        hours.value = Math.floor(total / 60);
        minutes.value = total % 60;
        seconds.value = 0;
      });
    });

    btn.start.addEventListener("click", () => {
      const ms = duration();
      if (Number.isNaN(ms)) return say("请输入有效的时间");
      if (ms > MAX_DURATION_MS) return say("时间过长：最多 99999 小时");
      // All zero: start what the room's display shows.
      command("start", ms > 0 ? { duration_ms: ms } : {});
    });
    btn.stop.addEventListener("click", () => command("stop"));
    btn.clear.addEventListener("click", () => command("clear"));
    btn.lock.addEventListener("click", () => command("lock"));
    btn.unlock.addEventListener("click", () => command("unlock"));
    btn.add1.addEventListener("click", () => command("add_ms", { ms: 60_000 }));
    btn.add5.addEventListener("click", () => command("add_ms", { ms: 300_000 }));
    btn.sub1.addEventListener("click", () => command("add_ms", { ms: -60_000 }));
    $("message-form").addEventListener("submit", (event) => {
      event.preventDefault();
      const line = text.value.replace(/\s+/g, " ").trim();
      command("message", { text: Array.from(line).slice(0, 200).join("") });
    });
    btn["message-clear"].addEventListener("click", () => {
      text.value = "";
      command("message", { text: "" });
    });
    btn["next-display"].addEventListener("click", () => command("next_display"));
    btn.mirror.addEventListener("click", () => command("mirror"));

    function update() {
      const s = room ? room.state : "";
      const live = connected && canCommand && room !== null;
      const locked = room !== null && room.locked;
      const allow = {
        start: live && s !== "running",
        stop: live && (s === "running" || s === "alarm"),
        clear: live && (s === "stopped" || s === "alarm" || s === "idle"),
        lock: live && s === "running" && !locked,
        unlock: live && locked,
        add1: live && s === "running",
        add5: live && s === "running",
        sub1: live && s === "running",
        "message-send": live,
        "message-clear": live,
        "next-display": live,
        mirror: live,
      };
      for (const [id, on] of Object.entries(allow)) btn[id].disabled = !on;
      $("displays").hidden = !(room && room.displays > 1);
      btn.mirror.setAttribute("aria-pressed", room && room.mirror ? "true" : "false");
      showText($("version"), room && room.version ? `版本 ${room.version}` : "");
    }

    function acked(msg) {
      const ours = pending.delete(msg.id);
      if (msg.ok === false) say(str(msg.error) || "操作未执行");
      else if (ours) say("");
    }

    update();
    return { update, acked, dropPending: () => pending.clear() };
  }

  connect();
})();
