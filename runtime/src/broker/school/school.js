// The school's page: every room's timer through the school's MQTT broker,
// over WebSockets. The rooms publish their state; the page sends commands
// and reads the rooms' answers. Nothing here talks to a server of ours.
(() => {
  "use strict";

  const $ = (id) => document.getElementById(id);
  const body = document.body;

  const STORE = "qhsy-school.";
  const STATE_WORDS = {
    idle: "空闲", running: "计时中", stopped: "已停止", alarm: "时间到", offline: "离线", unknown: "未知",
  };
  const COMMAND_WORDS = { start: "开始", stop: "停止", clear: "清零", add_ms: "加时", message: "消息" };
  // The plan: what a room that starts later must still carry out.
  const PLAN = new Set(["start", "stop", "clear"]);
  const BAD_LOGIN = "用户名或密码错误";
  const MAX_MESSAGE_BYTES = 4096;
  const MAX_DURATION_MS = 99_999 * 3_600_000;
  const SKEW_MS = 1000; // rooms further apart than this end visibly apart
  const SILENT_MS = 20_000; // a room speaks every 5 s
  const REMEMBERED_ROOMS = 500;
  const PENDING_KEPT = 200;

  // ---- settings kept between visits (never the password) --------------------

  const form = {
    url: $("url"), prefix: $("prefix"), user: $("user"), password: $("password"),
  };

  function stored(key, fallback) {
    try {
      return localStorage.getItem(STORE + key) ?? fallback;
    } catch {
      return fallback; // storage refused (private mode): defaults every time
    }
  }

  function store(key, value) {
    try {
      localStorage.setItem(STORE + key, value);
    } catch { /* kept for this visit only */ }
  }

  form.url.value = stored("url", `wss://${location.hostname || "localhost"}:15676/ws`);
  form.prefix.value = stored("prefix", "qhsy-timeout");
  form.user.value = stored("user", "");

  // A broker that sends no retained messages to wildcard subscriptions
  // (RabbitMQ) still gives each room's last state to one that names the
  // room: the rooms once seen are asked for by name.
  let roomsKey = "";
  function rememberedRooms() {
    try {
      const names = JSON.parse(stored(roomsKey, "[]"));
      return Array.isArray(names) ? names.filter(validName) : [];
    } catch {
      return [];
    }
  }
  function remember() {
    store(roomsKey, JSON.stringify([...rooms.keys()].slice(-REMEMBERED_ROOMS)));
  }

  // ---- time -------------------------------------------------------------------

  const pad = (n) => String(n).padStart(2, "0");

  function formatRemaining(ms) {
    const s = Math.ceil(Math.max(0, ms) / 1000);
    return `${pad(Math.floor(s / 3600))}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
  }

  function formatClock(epochMs) {
    const d = new Date(epochMs);
    return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  }

  function formatOffset(ms) {
    return `时差 ${ms >= 0 ? "+" : "−"}${(Math.abs(ms) / 1000).toFixed(1)} 秒`;
  }

  // ---- rooms ------------------------------------------------------------------

  const rooms = new Map(); // name -> room
  const picked = new Set();
  let allRooms = false; // commands go to P/all/command
  const grid = $("rooms");
  const template = $("room");
  const collator = new Intl.Collator("zh-CN", { numeric: true });

  const validName = (name) => typeof name === "string" && name !== "" && !/[/+#]/.test(name)
    && new TextEncoder().encode(name).length <= 64;
  const num = (v) => (Number.isFinite(v) ? v : 0);
  const str = (v) => (typeof v === "string" ? v : "");

  function roomOf(name) {
    let room = rooms.get(name);
    if (room) return room;
    const el = template.content.firstElementChild.cloneNode(true);
    const part = (cls) => el.querySelector("." + cls);
    room = {
      name, el, state: "unknown", endAt: 0, remainingMs: 0, locked: false, message: "", title: "",
      samples: [], offset: null, heard: performance.now(), silent: false, shown: "",
      pick: part("pick"), stateEl: part("state"), time: part("time"), end: part("end"),
      messageEl: part("message"), offsetEl: part("offset"), ack: part("ack"), forget: part("forget"),
    };
    el.dataset.room = name;
    part("name").textContent = name;
    room.titleEl = part("title");
    room.pick.checked = allRooms;
    if (allRooms) picked.add(name);
    room.pick.addEventListener("change", () => pick(room, room.pick.checked));
    // A tap anywhere on the card picks it: easier on a tablet than the box.
    el.addEventListener("click", (event) => {
      if (event.target === room.pick || event.target === room.forget) return;
      room.pick.checked = !room.pick.checked;
      pick(room, room.pick.checked);
    });
    room.forget.addEventListener("click", () => forget(room));
    const after = [...rooms.keys()].sort(collator.compare).find((other) => collator.compare(other, name) > 0);
    grid.insertBefore(el, after ? rooms.get(after).el : null);
    rooms.set(name, room);
    $("empty").hidden = true;
    remember();
    return room;
  }

  function forget(room) {
    room.el.remove();
    rooms.delete(room.name);
    picked.delete(room.name);
    remember();
    if (client && client.connected) client.unsubscribe(`${prefix}/rooms/${room.name}/state`);
    $("empty").hidden = rooms.size > 0;
    updateControls();
  }

  function pick(room, on) {
    if (on) picked.add(room.name);
    else picked.delete(room.name);
    allRooms = rooms.size > 0 && picked.size === rooms.size;
    updateControls();
  }

  function pickAll(on) {
    allRooms = on;
    picked.clear();
    for (const room of rooms.values()) {
      room.pick.checked = on;
      if (on) picked.add(room.name);
    }
    updateControls();
  }

  function applyState(room, msg, live) {
    room.heard = performance.now();
    const state = Object.hasOwn(STATE_WORDS, msg.state) ? msg.state : "idle";
    // The last will carries the time the room connected, not when it was sent.
    if (live && state !== "offline" && num(msg.now) > 0) {
      room.samples.push(Date.now() - msg.now);
      if (room.samples.length > 6) room.samples.shift();
      // A message arrives after it is sent: the least delayed sample is the truest.
      room.offset = Math.min(...room.samples);
    }
    room.state = state;
    room.endAt = num(msg.end_at);
    room.remainingMs = num(msg.remaining_ms);
    room.locked = msg.locked === true;
    room.message = str(msg.message);
    room.title = str(msg.title);
    draw(room);
  }

  function draw(room) {
    const { el } = room;
    el.dataset.state = room.state;
    const skewed = room.offset !== null && Math.abs(room.offset) > SKEW_MS;
    el.dataset.skewed = skewed ? "yes" : "no";
    el.dataset.silent = room.silent ? "yes" : "no";
    room.stateEl.textContent = (room.silent ? "无响应" : STATE_WORDS[room.state]) + (room.locked ? "·锁" : "");
    room.messageEl.textContent = room.state === "offline" ? "" : room.message;
    room.messageEl.title = room.message;
    room.titleEl.textContent = room.title;
    room.offsetEl.textContent = room.offset === null ? "" : formatOffset(room.offset);
    room.offsetEl.title = skewed ? "此教室的时钟与本机相差超过 1 秒" : "本机时钟减去教室时钟";
    room.forget.hidden = room.state !== "offline" && room.state !== "unknown";
    drawTime(room);
  }

  function remaining(room) {
    switch (room.state) {
      // The room counts to end_at on its own clock.
      case "running": return room.endAt - (Date.now() - (room.offset ?? 0));
      case "stopped": return room.remainingMs;
      default: return 0;
    }
  }

  function drawTime(room) {
    const known = room.state !== "offline" && room.state !== "unknown";
    const text = known ? formatRemaining(remaining(room)) : "--:--:--";
    if (text !== room.shown) {
      room.shown = text;
      room.time.textContent = text;
    }
    const end = room.state === "running" && room.endAt > 0 ? `至 ${formatClock(room.endAt + (room.offset ?? 0))}` : "";
    if (room.end.textContent !== end) room.end.textContent = end;
  }

  function tick() {
    const now = performance.now();
    let online = 0;
    let offline = 0;
    for (const room of rooms.values()) {
      drawTime(room);
      const gone = room.state === "offline" || room.state === "unknown";
      const silent = connected && !gone && now - room.heard > SILENT_MS;
      if (silent !== room.silent) {
        room.silent = silent;
        draw(room);
      }
      if (gone || silent) offline++;
      else online++;
    }
    const summary = rooms.size ? `在线 ${online} · 离线 ${offline}` : "";
    if ($("summary").textContent !== summary) $("summary").textContent = summary;
  }

  function showAck(room, text, kind) {
    room.ack.textContent = text;
    room.ack.title = text;
    room.el.dataset.ack = kind;
  }

  // ---- connection -------------------------------------------------------------

  let client = null;
  let connected = false;
  let everConnected = false;
  let failures = 0;
  let prefix = "";

  function setConnection(kind, text) {
    body.dataset.connection = kind;
    $("connection").textContent = text;
    connected = kind === "connected";
    updateControls();
  }

  function subscribeState(names) {
    if (!names.length) return;
    client.subscribe(names.map((name) => `${prefix}/rooms/${name}/state`), { qos: 1 });
  }

  function start(url, user, password) {
    let c = null;
    c = mqtt.connect(url, {
      protocolVersion: 4, // MQTT 3.1.1: what every broker the school may run speaks
      clientId: `qhsy-school-${Math.random().toString(36).slice(2, 10)}`,
      clean: true,
      username: user,
      password,
      keepalive: 30,
      connectTimeout: 10_000,
      reconnectPeriod: 3000,
      resubscribe: false, // each connect subscribes anew, with the rooms known by then
      createWebsocket: (wsUrl, protocols) => {
        const ws = new WebSocket(wsUrl, protocols);
        // RabbitMQ's WebSocket listener refuses a login by closing, with no CONNACK.
        ws.addEventListener("close", (event) => {
          if (c === client && event.reason === "unauthenticated") stop(BAD_LOGIN);
        });
        return ws;
      },
    });
    client = c;
    setConnection("connecting", "正在连接…");
    // A client ended by a logout may still report; only the current one counts.
    const on = (event, handler) => c.on(event, (...args) => { if (c === client) handler(...args); });
    on("connect", () => {
      failures = 0;
      everConnected = true;
      // Rooms that were silent while the page was away get a fresh chance.
      for (const room of rooms.values()) room.heard = performance.now();
      setConnection("connected", "已连接");
      c.subscribe([`${prefix}/rooms/+/state`, `${prefix}/rooms/+/ack`], { qos: 1 }, (err, granted) => {
        if (err || (granted || []).some((g) => g.qos === 128)) say("此账号无权读取教室状态", "error");
      });
      subscribeState([...rooms.keys()]);
    });
    on("reconnect", () => {
      if (everConnected) setConnection("lost", "连接已断开，正在重新连接…");
      else if (failures >= 2) setConnection("lost", "无法连接服务器：请检查地址、端口和证书，正在重试…");
      else setConnection("connecting", "正在连接…");
    });
    on("close", () => {
      if (!connected) failures++;
      if (everConnected) setConnection("lost", "连接已断开，正在重新连接…");
    });
    on("error", (err) => {
      // CONNACK 4 and 5 (MQTT 3.1.1; Mosquitto answers a wrong password
      // with 5): retrying the same login cannot help.
      if (err && (err.code === 4 || err.code === 5)) {
        stop(err.code === 4 ? BAD_LOGIN : "登录被拒绝：请检查用户名和密码");
      }
    });
    on("message", (topic, payload, packet) => received(topic, payload, !packet.retain));
  }

  function stop(why) {
    if (client) {
      const old = client;
      client = null;
      old.end(true);
    }
    everConnected = false;
    failures = 0;
    setConnection("out", "");
    $("app").hidden = true;
    $("login").hidden = false;
    $("login-error").textContent = why;
    if (why) form.password.focus();
  }

  const decoder = new TextDecoder();
  function received(topic, payload, live) {
    const head = `${prefix}/rooms/`;
    if (!topic.startsWith(head) || payload.length > MAX_MESSAGE_BYTES) return;
    const rest = topic.slice(head.length);
    const slash = rest.indexOf("/");
    const name = rest.slice(0, slash);
    const kind = rest.slice(slash + 1);
    if (slash < 0 || !validName(name)) return;
    let msg;
    try {
      msg = JSON.parse(decoder.decode(payload));
    } catch {
      return;
    }
    if (!msg || typeof msg !== "object" || Array.isArray(msg)) return;
    if (kind === "state") applyState(roomOf(name), msg, live);
    else if (kind === "ack") acked(name, msg);
  }

  $("login").addEventListener("submit", (event) => {
    event.preventDefault();
    const url = form.url.value.trim();
    const topicPrefix = form.prefix.value.trim();
    const user = form.user.value.trim();
    if (!/^wss?:\/\/[^/\s]+/i.test(url)) {
      $("login-error").textContent = "服务器地址应以 wss:// 或 ws:// 开头";
      return;
    }
    if (topicPrefix === "" || /[+#]/.test(topicPrefix)) {
      $("login-error").textContent = "主题前缀不能为空，也不能含 + 或 #";
      return;
    }
    store("url", url);
    store("prefix", topicPrefix);
    store("user", user);
    prefix = topicPrefix;
    roomsKey = `rooms:${url}|${topicPrefix}`;
    for (const room of rooms.values()) room.el.remove();
    rooms.clear();
    picked.clear();
    allRooms = false;
    for (const name of rememberedRooms()) draw(roomOf(name));
    $("empty").hidden = rooms.size > 0;
    $("login-error").textContent = "";
    $("where").textContent = `${user}@${url.replace(/^wss?:\/\//i, "")} · ${topicPrefix}`;
    $("login").hidden = true;
    $("app").hidden = false;
    const password = form.password.value;
    form.password.value = "";
    start(url, user, password);
  });

  $("logout").addEventListener("click", () => stop(""));

  // ---- commands ---------------------------------------------------------------

  const pending = new Map(); // id -> command word
  const tag = Math.random().toString(36).slice(2, 8);
  let seq = 0;
  let statusTimer = 0;

  function say(text, kind = "info") {
    const status = $("status");
    status.textContent = text;
    status.dataset.kind = kind;
    clearTimeout(statusTimer);
    if (text) statusTimer = setTimeout(() => { status.textContent = ""; }, 10_000);
  }

  function publish(topic, command, args, targets, word = COMMAND_WORDS[command]) {
    const id = `${tag}-${++seq}`;
    const plan = PLAN.has(command);
    const body = { command, ...args, id };
    if (plan) body.sent_at = Date.now();
    client.publish(topic, JSON.stringify(body), { qos: 1, retain: plan });
    pending.set(id, word);
    if (pending.size > PENDING_KEPT) pending.delete(pending.keys().next().value);
    for (const room of targets) {
      if (room.state !== "offline" && room.state !== "unknown") showAck(room, `${word}：等待回应…`, "waiting");
      else showAck(room, plan ? `${word}：离线，上线后执行` : `${word}：离线，未送达`, "offline");
    }
  }

  function acked(name, msg) {
    const word = pending.get(msg.id);
    if (word === undefined) return; // another page's command
    const room = roomOf(name);
    if (msg.ok === true) showAck(room, `${word}：已执行`, "ok");
    else showAck(room, `${word}：未执行：${str(msg.error) || "原因不明"}`, "refused");
  }

  function targets() {
    return [...picked].map((name) => rooms.get(name)).filter(Boolean);
  }

  // One command for the picked rooms: one message for all of them, or one to each.
  function send(command, args = {}) {
    if (!connected) return say("未发送：未连接服务器", "error");
    if (allRooms) {
      publish(`${prefix}/all/command`, command, args, [...rooms.values()]);
    } else {
      for (const room of targets()) publish(`${prefix}/rooms/${room.name}/command`, command, args, [room]);
    }
    say(`已发送：${COMMAND_WORDS[command]}`);
  }

  function wholeNumber(input) {
    const text = input.value.trim();
    return /^[+-]?\d+$/.test(text) ? Number(text) : NaN;
  }

  $("start").addEventListener("click", () => {
    const minutes = wholeNumber($("duration"));
    if (!(minutes > 0) || minutes * 60_000 > MAX_DURATION_MS) return say("请输入有效的时长（分钟）", "error");
    // As an end, not a duration: a retained plan replayed later must not start over.
    send("start", { end_at: Date.now() + minutes * 60_000 });
  });

  $("start-until").addEventListener("click", () => {
    const at = /^(\d{2}):(\d{2})/.exec($("until").value);
    if (!at) return say("请选择结束时间", "error");
    const end = new Date();
    end.setHours(Number(at[1]), Number(at[2]), 0, 0);
    if (end.getTime() <= Date.now()) return say("结束时间已过", "error");
    send("start", { end_at: end.getTime() });
  });

  $("stop").addEventListener("click", () => send("stop"));
  $("clear").addEventListener("click", () => send("clear"));

  // A running room's plan is its retained start: more time moves that start's
  // end, room by room; a stopped room takes the minutes as they come.
  $("add-send").addEventListener("click", () => {
    const minutes = wholeNumber($("add"));
    if (!minutes || Math.abs(minutes) * 60_000 > MAX_DURATION_MS) return say("请输入有效的分钟数", "error");
    if (!connected) return say("未发送：未连接服务器", "error");
    const ms = minutes * 60_000;
    let sent = 0;
    for (const room of allRooms ? [...rooms.values()] : targets()) {
      const topic = `${prefix}/rooms/${room.name}/command`;
      if (room.state === "running") {
        const endAt = room.endAt + ms;
        if (endAt - (Date.now() - (room.offset ?? 0)) <= 0) {
          showAck(room, "加时：剩余时间不足", "refused");
          continue;
        }
        publish(topic, "start", { end_at: endAt }, [room], COMMAND_WORDS.add_ms);
      } else if (room.state === "stopped") {
        publish(topic, "add_ms", { ms }, [room]);
      } else {
        showAck(room, "加时：未在计时", "refused");
        continue;
      }
      sent++;
    }
    say(sent ? `已发送：加时 ${minutes} 分钟（${sent} 间）` : "所选教室都未在计时", sent ? "info" : "error");
  });

  $("message-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const line = $("message").value.replace(/\s+/g, " ").trim();
    if (!line) return say("请输入消息", "error");
    send("message", { text: Array.from(line).slice(0, 200).join("") });
  });
  $("message-clear").addEventListener("click", () => {
    $("message").value = "";
    send("message", { text: "" });
  });

  $("all").addEventListener("change", () => pickAll($("all").checked));

  function updateControls() {
    $("all").checked = allRooms;
    const any = allRooms || picked.size > 0;
    $("picked").textContent = allRooms ? "发往全部教室" : any ? `已选 ${picked.size} 间` : "请选择教室";
    for (const id of ["start", "start-until", "stop", "clear", "add-send", "message-send", "message-clear"]) {
      $(id).disabled = !connected || !any;
    }
  }

  updateControls();
  setInterval(tick, 200);
})();
