"""Real MQTT brokers for the end-to-end tests, run from the configurations
packaging/brokers/ ships to schools: Debian's Mosquitto (the timers over
TLS) and RabbitMQ (the timers over TLS, the school's page over WebSockets on
TLS). Each runs as a plain process in a temporary directory of its own, on
free loopback ports, with a throwaway CA and a server certificate for
127.0.0.1 and localhost made by openssl, a control account and one account
per room (named as the room), each password in a file of its own.

The shipped files stay the one source of the access rules: they are read
and only their paths and ports are changed here; RabbitMQ's accounts are
defined by the shipped qhsy-broker-accounts (and imported in one go).

    with Mosquitto(rooms=["101", "102"]) as broker:
        args = ["--broker", broker.mqtt_url, "--broker-ca", broker.ca_file, "--room", "101",
                "--broker-user", "101", "--broker-password-file", broker.password_file("101")]
        broker.stop()    # an outage: the retained messages stay
        broker.start()   # the same ports again

Client is one MQTT connection (paho) to such a broker, for tests to watch
and send what a page or a room would.
"""
import base64
import concurrent.futures
import ctypes
import hashlib
import json
import os
import re
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SHIPPED = os.path.join(ROOT, "packaging", "brokers")
MOSQUITTO = "/usr/sbin/mosquitto"
MOSQUITTO_PASSWD = "/usr/bin/mosquitto_passwd"
# The scripts themselves: /usr/sbin's wrappers would run them as the rabbitmq user.
RABBITMQ_BIN = "/usr/lib/rabbitmq/bin"
START_TIMEOUT = 120
STOP_TIMEOUT = 60


_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def die_with_parent():
    """For Popen's preexec_fn: SIGTERM when the test process ends, however
    it ends (Linux sends it when the thread that started the process ends:
    start brokers from the main thread)."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def free_port():
    """A loopback port nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def substitute(text, changes, what):
    """text with each (old, new) of changes made; an old missing from the
    shipped file fails here rather than leaving a machine's path in a test."""
    for old, new in changes:
        if old not in text:
            raise AssertionError(f"{what} no longer has {old!r}: update tests/e2e/brokers.py")
        text = text.replace(old, new)
    return text


def write_private(path, text):
    """A file only its owner may read (as a password file must be)."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o600)


def run(cmd, what, **kw):
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=60, **kw)
    if result.returncode != 0:
        raise RuntimeError(f"{what} failed ({result.returncode}): {result.stderr.strip() or result.stdout.strip()}")
    return result.stdout


def make_certificates(directory):
    """ca.crt, server.crt and server.key in directory: a throwaway CA, and a
    certificate it signed for 127.0.0.1 and localhost (what the timers and
    the page check the broker's name against)."""
    path = lambda name: os.path.join(directory, name)  # noqa: E731
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", *ec, "-days", "3650", "-subj", "/CN=QHSY TimeOut test CA",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", path("ca.key"), "-out", path("ca.crt")],
        "making the test CA")
    run(["openssl", "req", *ec, "-subj", "/CN=localhost", "-keyout", path("server.key"), "-out", path("server.csr")],
        "making the server's key")
    with open(path("server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
         "-CAcreateserial", "-days", "3650", "-extfile", path("server.ext"), "-out", path("server.crt")],
        "signing the server's certificate")
    os.chmod(path("server.key"), 0o600)


class Broker:
    """What both brokers share: the directory, certificates, accounts and
    password files, and the life of the broker's process (start, stop,
    kill; a context manager that removes it all at the end)."""

    kind = "broker"

    def __init__(self, rooms=("101",), control_user="control"):
        self.rooms = list(rooms)
        self.control_user = control_user
        self.passwords = {user: secrets.token_urlsafe(18) for user in [control_user, *self.rooms]}
        self.dir = tempfile.mkdtemp(prefix=f"qhsy-{self.kind}-")
        # Others may pass through to a password file made for them (below).
        os.chmod(self.dir, 0o711)
        self.certs = os.path.join(self.dir, "certs")
        self.secrets_dir = os.path.join(self.dir, "passwords")
        os.mkdir(self.certs, 0o700)
        os.mkdir(self.secrets_dir, 0o711)
        make_certificates(self.certs)
        for user, password in self.passwords.items():
            write_private(self._secret_path(user), password + "\n")
        self.port = free_port()
        self.proc = None
        self.log_file = None
        self._prepared = False

    # What tests and timers use.
    @property
    def mqtt_url(self):
        return f"mqtts://127.0.0.1:{self.port}"

    @property
    def ca_file(self):
        return os.path.join(self.certs, "ca.crt")

    @property
    def control_password(self):
        return self.passwords[self.control_user]

    def password(self, user):
        return self.passwords[user]

    def password_file(self, user, owner=None):
        """Path of a file (mode 0600) whose first line is user's password;
        owned by uid owner when given (a timer run as another user reads
        only a password file of its own)."""
        if owner is None:
            return self._secret_path(user)
        path = self._secret_path(f"{user}.{owner}")
        write_private(path, self.passwords[user] + "\n")
        os.chown(path, owner, -1)
        return path

    @property
    def server_spki_sha256(self):
        """The server key's SHA-256 in base64, as Chromium's
        --ignore-certificate-errors-spki-list takes it: a browser can trust
        this broker without the test CA being installed."""
        der = subprocess.run(["openssl", "pkey", "-in", os.path.join(self.certs, "server.key"), "-pubout",
                              "-outform", "DER"], capture_output=True, check=True).stdout
        return base64.b64encode(hashlib.sha256(der).digest()).decode()

    def _secret_path(self, user):
        # Names of any script are fine in a path, but keep the file name plain.
        return os.path.join(self.secrets_dir, hashlib.sha256(user.encode()).hexdigest()[:16] + ".password")

    # The process.
    def start(self):
        if self.running():
            return self
        if not self._prepared:
            self._prepare()
            self._prepared = True
        self._launch()
        try:
            self._await_ready()
        except BaseException:
            self.kill()
            raise
        return self

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        """A clean stop: what the broker keeps on disk stays for start()."""
        self._end(signal.SIGTERM)

    def kill(self):
        """A crash: the broker has no time to write anything."""
        self._end(signal.SIGKILL)

    def _end(self, sig):
        if not self.running():
            return
        # SIGTERM to the process started (rabbitmq-server's script passes it
        # on to the Erlang VM); SIGKILL to its whole process group, the VM's
        # helpers with it.
        if sig == signal.SIGTERM:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(STOP_TIMEOUT)
                return
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()

    def cleanup(self):
        self.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.cleanup()
            raise

    def __exit__(self, *exc):
        self.cleanup()

    def log(self):
        """The broker's log so far, and what it wrote to its standard output
        and error (where RabbitMQ tells why it could not start)."""
        text = ""
        for path in (self.log_file, os.path.join(self.dir, f"{self.kind}.out")):
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text += f.read()
            except (OSError, TypeError):
                pass
        return text

    def _popen(self, cmd, env=None):
        out = open(os.path.join(self.dir, f"{self.kind}.out"), "ab")
        try:
            # In its directory: what it writes there (an Erlang crash dump) stays out of the tree.
            self.proc = subprocess.Popen(cmd, env=env, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=die_with_parent)
        finally:
            out.close()

    def _failed(self, why):
        tail = "\n".join(self.log().splitlines()[-30:])
        return RuntimeError(f"{self.kind} {why}; its log and output (in {self.dir}) end:\n{tail}")


class Mosquitto(Broker):
    """Debian's mosquitto with the shipped qhsy-timeout.conf in its conf.d
    and the shipped acl as it is, as an administrator installs them."""

    kind = "mosquitto"

    def _prepare(self):
        shipped = os.path.join(SHIPPED, "mosquitto")
        passwd = os.path.join(self.dir, "passwd")
        # Every account in plain text, hashed in place by one run: one run
        # per account took a minute for a school of 500 rooms; the
        # passwords stay out of ps either way.
        write_private(passwd, "".join(f"{user}:{password}\n" for user, password in self.passwords.items()))
        run([MOSQUITTO_PASSWD, "-U", passwd], "mosquitto_passwd -U")
        with open(os.path.join(shipped, "qhsy-timeout.conf"), encoding="utf-8") as f:
            conf = substitute(f.read(), [
                ("/etc/mosquitto/certs/", self.certs + "/"),
                ("/etc/mosquitto/qhsy-timeout.passwd", passwd),
                ("/etc/mosquitto/qhsy-timeout.acl", os.path.join(shipped, "acl")),
                ("\nlistener 8883\n", f"\nlistener {self.port} 127.0.0.1\n"),
            ], "qhsy-timeout.conf")
        conf_d = os.path.join(self.dir, "conf.d")
        os.mkdir(conf_d)
        with open(os.path.join(conf_d, "qhsy-timeout.conf"), "w", encoding="utf-8") as f:
            f.write(conf)
        data = os.path.join(self.dir, "data")
        os.mkdir(data)
        self.log_file = os.path.join(self.dir, "mosquitto.log")
        # What Debian's /etc/mosquitto/mosquitto.conf sets, in this directory;
        # as root it would else switch to the mosquitto user, who may not
        # read these files.
        self.conf = os.path.join(self.dir, "mosquitto.conf")
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(f"persistence_location {data}/\nlog_dest file {self.log_file}\nlog_type all\n"
                    + ("user root\n" if os.geteuid() == 0 else "") + f"include_dir {conf_d}\n")

    def _launch(self):
        self._log_start = os.path.getsize(self.log_file) if os.path.exists(self.log_file) else 0
        self._popen([MOSQUITTO, "-c", self.conf])

    def _await_ready(self):
        # It logs "running" once its listeners are open; a port that
        # answers may be someone else's.
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise self._failed(f"exited with {self.proc.returncode} at start")
            try:
                with open(self.log_file, "rb") as f:
                    f.seek(self._log_start)
                    if re.search(rb"mosquitto version \S+ running", f.read()):
                        return
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise self._failed(f"did not start within {START_TIMEOUT} s")


class RabbitMQ(Broker):
    """Debian's rabbitmq-server as a node of its own (its name, Erlang
    cookie, epmd and ports) with the shipped rabbitmq.conf and
    enabled_plugins; its accounts made by the shipped qhsy-broker-accounts."""

    kind = "rabbitmq"
    _count = 0

    def __init__(self, rooms=("101",), control_user="control"):
        super().__init__(rooms, control_user)
        self.ws_port = free_port()
        self.dist_port = free_port()
        self.epmd_port = free_port()
        self.node_port = free_port()
        RabbitMQ._count += 1
        self.node = f"qhsy-test-{os.getpid()}-{RabbitMQ._count}@localhost"
        self.epmd = None
        self._accounts_made = False

    @property
    def ws_url(self):
        return f"wss://127.0.0.1:{self.ws_port}/ws"

    def env(self):
        home = os.path.join(self.dir, "home")
        return {**{k: v for k, v in os.environ.items() if not k.startswith(("RABBITMQ_", "ERL_"))},
                "HOME": home,  # the Erlang cookie, the server's and rabbitmqctl's
                "RABBITMQ_NODENAME": self.node,
                # Unused (rabbitmq.conf opens no AMQP port), but not the machine's 5672.
                "RABBITMQ_NODE_PORT": str(self.node_port),
                "RABBITMQ_DIST_PORT": str(self.dist_port),
                "ERL_EPMD_PORT": str(self.epmd_port),
                "RABBITMQ_MNESIA_BASE": os.path.join(self.dir, "mnesia"),
                "RABBITMQ_LOG_BASE": os.path.join(self.dir, "log"),
                "RABBITMQ_CONFIG_FILE": os.path.join(self.dir, "rabbitmq.conf"),
                "RABBITMQ_ENABLED_PLUGINS_FILE": os.path.join(self.dir, "enabled_plugins"),
                # Not the machine's /etc/rabbitmq/rabbitmq-env.conf nor advanced.config.
                "RABBITMQ_CONF_ENV_FILE": os.path.join(self.dir, "rabbitmq-env.conf"),
                "RABBITMQ_ADVANCED_CONFIG_FILE": os.path.join(self.dir, "advanced.config"),
                "RABBITMQ_PID_FILE": os.path.join(self.dir, "rabbitmq.pid"),
                "ERL_CRASH_DUMP": os.path.join(self.dir, "erl_crash.dump"),
                # Erlang distribution on loopback only.
                "RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS": "-kernel inet_dist_use_interface {127,0,0,1}"}

    def _prepare(self):
        shipped = os.path.join(SHIPPED, "rabbitmq")
        for d in ("home", "mnesia", "log"):
            os.mkdir(os.path.join(self.dir, d), 0o700)
        with open(os.path.join(shipped, "rabbitmq.conf"), encoding="utf-8") as f:
            conf = substitute(f.read(), [
                ("/etc/rabbitmq/certs/", self.certs + "/"),
                ("mqtt.listeners.ssl.default = 8883\n", f"mqtt.listeners.ssl.default = 127.0.0.1:{self.port}\n"),
                ("web_mqtt.ssl.port = 15676\n", f"web_mqtt.ssl.port = {self.ws_port}\nweb_mqtt.ssl.ip = 127.0.0.1\n"),
            ], "rabbitmq.conf")
        with open(os.path.join(self.dir, "rabbitmq.conf"), "w", encoding="utf-8") as f:
            f.write(conf)
        shutil.copy(os.path.join(shipped, "enabled_plugins"), os.path.join(self.dir, "enabled_plugins"))
        self.log_file = os.path.join(self.dir, "log", self.node + ".log")

    def _launch(self):
        if self.epmd is None or self.epmd.poll() is not None:
            # An epmd of its own, in the foreground: ended with the broker,
            # and no daemon of the machine's is started or relied on.
            self.epmd = subprocess.Popen(["epmd", "-port", str(self.epmd_port), "-address", "127.0.0.1"],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self._popen([os.path.join(RABBITMQ_BIN, "rabbitmq-server")], env=self.env())

    def rabbitmqctl(self, *args, timeout=60, **kw):
        return subprocess.run([os.path.join(RABBITMQ_BIN, "rabbitmqctl"), *args], env=self.env(), cwd=self.dir,
                              capture_output=True, text=True, timeout=timeout, **kw)

    def _await_ready(self):
        # `wait` follows the process until the node and every plugin (so its
        # listeners) have started, and gives up when the process ends.
        try:
            result = self.rabbitmqctl("wait", "--pid", str(self.proc.pid), "--timeout", str(START_TIMEOUT),
                                      timeout=START_TIMEOUT + 30)
        except subprocess.TimeoutExpired:
            raise self._failed(f"did not start within {START_TIMEOUT} s")
        if result.returncode != 0 or not self.running():
            raise self._failed(f"did not start ({result.stdout.strip()} {result.stderr.strip()})")
        if not self._accounts_made:
            self._make_accounts()
            self._accounts_made = True

    def _make_accounts(self):
        """Each account as the shipped qhsy-broker-accounts defines it, all
        imported by one rabbitmqctl run: the script's own runs would each
        start an Erlang VM (hundreds at once for a large school)."""
        script = os.path.join(SHIPPED, "rabbitmq", "qhsy-broker-accounts")
        # The script's rabbitmqctl keeps the definitions it is handed.
        catcher = os.path.join(self.dir, "catch-definitions")
        with open(catcher, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\n[ "$*" = "import_definitions --format json" ] || exit 64\n'
                    'exec cat >"$QHSY_DEFINITIONS"\n')
        os.chmod(catcher, 0o700)
        caught = os.path.join(self.dir, "definitions")
        os.mkdir(caught, 0o700)
        kinds = {self.control_user: "control", **{room: "room" for room in self.rooms}}

        def define(numbered):
            i, (user, kind) = numbered
            path = os.path.join(caught, f"{i}.json")
            env = {**self.env(), "RABBITMQCTL": catcher, "QHSY_DEFINITIONS": path}
            result = subprocess.run([script, kind, user, self._secret_path(user)], env=env, cwd=self.dir,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            if result.returncode != 0:
                return f"{user}: {(result.stderr or result.stdout).strip()}"
            with open(path, encoding="utf-8") as f:
                return json.load(f)

        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            made = list(pool.map(define, enumerate(kinds.items())))
        failed = [m for m in made if isinstance(m, str)]
        if failed:
            raise RuntimeError("qhsy-broker-accounts failed: " + "; ".join(failed))
        definitions = {key: [entry for m in made for entry in m.get(key, [])]
                       for key in ("users", "permissions", "topic_permissions")}
        result = self.rabbitmqctl("import_definitions", "--format", "json", input=json.dumps(definitions),
                                  timeout=300)
        shutil.rmtree(caught, ignore_errors=True)
        if result.returncode != 0:
            raise RuntimeError(f"importing the accounts failed: {result.stderr.strip() or result.stdout.strip()}")

    def cleanup(self):
        super().cleanup()
        if self.epmd is not None and self.epmd.poll() is None:
            self.epmd.terminate()
            self.epmd.wait()


class Client:
    """One MQTT 3.1.1 connection (over TLS, or WebSockets over TLS) with what
    it received and how it ended kept for the test to read. It never
    reconnects: a broker closing it is something to see (a denied publish or
    subscription is how RabbitMQ answers)."""

    def __init__(self, broker, user=None, password=None, client_id=None, will=None, websocket=False,
                 timeout=15):
        """will: (topic, payload), published retained at QoS 1 if the
        connection drops; password: the user's own unless given."""
        self.timeout = timeout
        self.messages = []  # (topic, payload text, retained)
        self.connack = None
        self.dropped = False
        self._acked, self._subacks = set(), {}
        self._cond = threading.Condition()
        kw = {"callback_api_version": mqtt.CallbackAPIVersion.VERSION1} if hasattr(mqtt, "CallbackAPIVersion") else {}
        self.client = mqtt.Client(client_id=client_id or f"qhsy-test-{secrets.token_hex(6)}", clean_session=True,
                                  protocol=mqtt.MQTTv311, transport="websockets" if websocket else "tcp", **kw)
        if websocket:
            self.client.ws_set_options(path="/ws")
        # The broker's certificate checked against the CA and its name, as the timer does.
        self.client.tls_set_context(ssl.create_default_context(cafile=broker.ca_file))
        if user is not None:
            self.client.username_pw_set(user, broker.passwords.get(user, "") if password is None else password)
        if will is not None:
            self.client.will_set(will[0], will[1], qos=1, retain=True)
        self.client.on_connect = self._on_connect
        self.client.on_disconnect = self._on_disconnect
        self.client.on_message = self._on_message
        self.client.on_publish = self._on_publish
        self.client.on_subscribe = self._on_subscribe
        self.client.connect("127.0.0.1", broker.ws_port if websocket else broker.port, keepalive=30)
        self.client.loop_start()
        self._wait(lambda: self.connack is not None or self.dropped, "the broker's answer to CONNECT")

    @property
    def connected(self):
        return self.connack == 0 and not self.dropped

    def _on_connect(self, client, userdata, flags, rc):
        with self._cond:
            self.connack = rc
            self._cond.notify_all()

    def _on_disconnect(self, client, userdata, rc):
        # Disconnecting ends paho's loop rather than letting it reconnect.
        client.disconnect()
        with self._cond:
            self.dropped = True
            self._cond.notify_all()

    def _on_message(self, client, userdata, message):
        with self._cond:
            self.messages.append((message.topic, message.payload.decode("utf-8", errors="replace"),
                                  bool(message.retain)))
            self._cond.notify_all()

    def _on_publish(self, client, userdata, mid):
        with self._cond:
            self._acked.add(mid)
            self._cond.notify_all()

    def _on_subscribe(self, client, userdata, mid, granted):
        with self._cond:
            self._subacks[mid] = list(granted)
            self._cond.notify_all()

    def _wait(self, predicate, what):
        with self._cond:
            if not self._cond.wait_for(predicate, self.timeout):
                raise AssertionError(f"timed out waiting for {what}")

    def subscribe(self, *topics):
        """The QoS granted to each (0x80: refused), or None when the broker
        closed the connection instead."""
        result, mid = self.client.subscribe([(t, 1) for t in topics])
        if result != mqtt.MQTT_ERR_SUCCESS:
            return None
        self._wait(lambda: mid in self._subacks or self.dropped, f"the SUBACK for {topics}")
        return self._subacks.get(mid)

    def publish(self, topic, payload, retain=False):
        """True once the broker acknowledged it (QoS 1), False when it closed
        the connection instead. An acknowledged publish may still have been
        dropped: Mosquitto acknowledges what its ACL refuses."""
        info = self.client.publish(topic, payload, qos=1, retain=retain)
        if info.rc != mqtt.MQTT_ERR_SUCCESS:
            return False
        self._wait(lambda: info.mid in self._acked or self.dropped, f"the PUBACK for {topic}")
        return info.mid in self._acked

    def received(self, topic=None):
        """(topic, payload, retained) of what came so far, on topic or on any."""
        with self._cond:
            return [m for m in self.messages if topic is None or m[0] == topic]

    def wait_message(self, topic, payload):
        """The (topic, payload, retained) of the first such message, once it came."""
        def found():
            return next((m for m in self.messages if m[0] == topic and m[1] == payload), None)
        self._wait(lambda: found() is not None, f"{payload!r} on {topic}")
        with self._cond:
            return found()

    def drop(self):
        """Ends the connection without DISCONNECT, as a crash or a cut cable
        would: the broker publishes the will."""
        self.client.loop_stop()
        sock = self.client.socket()
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        with self._cond:
            self.dropped = True

    def close(self):
        if not self.dropped:
            self.client.disconnect()
            with self._cond:
                self._cond.wait_for(lambda: self.dropped, self.timeout)
        self.client.loop_stop()
