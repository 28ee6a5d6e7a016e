"""The access rules the brokers' shipped configurations give, checked with
real clients against real brokers (tests/e2e/brokers.py): a room publishes
only its own state and acks and reads only its own and the all-rooms
commands, a control account commands every room and reads every state and
ack, nobody gets in without an account, and no message is larger than a
room's largest.

What a broker refuses it either acknowledges and drops (Mosquitto) or
answers by closing the connection (RabbitMQ); either way nobody receives
it. That nothing came is known once a later message from an allowed sender
(a fence) has come on the same watcher: both brokers deliver in order."""
import secrets
import unittest

from brokers import Client, Mosquitto, RabbitMQ
from harness import wait_for

P = "qhsy-timeout"
# A room's name may be of any script (HAN: Chinese characters).
ROOM, OTHER, HAN = "101", "102", "教室-2"
ROOMS = (ROOM, OTHER, HAN)


def state(room):
    return f"{P}/rooms/{room}/state"


def ack(room):
    return f"{P}/rooms/{room}/ack"


def command(room):
    return f"{P}/rooms/{room}/command"


ALL = f"{P}/all/command"


def unique(what):
    return f'{{"{what}":"{secrets.token_hex(4)}"}}'


class BrokerRules:
    """Mixed into one test case per broker below, before unittest.TestCase
    (every "class X(" line of this file is a ctest case). One broker serves
    the whole case; each test removes the retained messages it leaves."""

    broker_class = None

    @classmethod
    def setUpClass(cls):
        cls.broker = cls.broker_class(rooms=ROOMS)
        cls.addClassCleanup(cls.broker.cleanup)
        cls.broker.start()

    def client(self, user, **kw):
        c = Client(self.broker, user, **kw)
        self.addCleanup(c.close)
        return c

    def connected(self, user, *subscriptions, **kw):
        c = self.client(user, **kw)
        self.assertEqual(c.connack, 0, f"{user} logs in")
        if subscriptions:
            self.assertEqual(c.subscribe(*subscriptions), [1] * len(subscriptions), f"{user} reads {subscriptions}")
        return c

    def retained(self, user, topic, payload):
        """Publishes retained, and removes it after the test."""
        c = self.connected(user)
        self.assertTrue(c.publish(topic, payload, retain=True), f"{user} publishes on {topic}")
        self.addCleanup(lambda: self.client(user).publish(topic, "", retain=True))

    def test_every_rooms_state_and_acks_reach_control(self):
        watch = self.connected(self.broker.control_user, f"{P}/rooms/+/state", f"{P}/rooms/+/ack")
        for room in ROOMS:
            with self.subTest(room=room):
                s, a = unique("state"), unique("id")
                self.retained(room, state(room), s)
                self.assertTrue(self.connected(room).publish(ack(room), a))
                watch.wait_message(state(room), s)
                watch.wait_message(ack(room), a)
                # The retained state, for a page that opens later.
                late = self.connected(self.broker.control_user, state(room))
                self.assertEqual(late.wait_message(state(room), s), (state(room), s, True))

    def test_a_rooms_last_will_is_published_when_it_drops(self):
        watch = self.connected(self.broker.control_user, state(HAN))
        offline = unique("offline")
        room = self.connected(HAN, will=(state(HAN), offline))
        self.addCleanup(lambda: self.client(HAN).publish(state(HAN), "", retain=True))
        room.drop()
        watch.wait_message(state(HAN), offline)
        late = self.connected(self.broker.control_user, state(HAN))
        self.assertEqual(late.wait_message(state(HAN), offline), (state(HAN), offline, True), "retained")

    def test_a_room_receives_its_own_and_all_rooms_commands_retained_and_live(self):
        for room in (ROOM, HAN):
            with self.subTest(room=room):
                plan, everyone = unique("plan"), unique("plan")
                self.retained(self.broker.control_user, command(room), plan)
                self.retained(self.broker.control_user, ALL, everyone)
                timer = self.connected(room, command(room), ALL)
                self.assertEqual(timer.wait_message(command(room), plan), (command(room), plan, True))
                self.assertEqual(timer.wait_message(ALL, everyone), (ALL, everyone, True))
                control = self.connected(self.broker.control_user)
                for topic in (command(room), ALL):
                    live = unique("live")
                    self.assertTrue(control.publish(topic, live))
                    self.assertEqual(timer.wait_message(topic, live), (topic, live, False))

    def test_what_is_not_an_accounts_own_is_published_to_nobody(self):
        control = self.broker.control_user
        for user, topic, owner in ((ROOM, state(OTHER), OTHER), (ROOM, ack(OTHER), OTHER),
                                   (ROOM, command(ROOM), control), (ROOM, command(OTHER), control),
                                   (ROOM, ALL, control), (HAN, state(ROOM), ROOM),
                                   (control, state(ROOM), ROOM), (control, ack(ROOM), ROOM)):
            with self.subTest(user=user, topic=topic):
                # Control reads every topic here: what it does not get, no one does.
                live = self.connected(control, topic)
                intruder = unique("intruder")
                # A connection of its own: RabbitMQ closes the one that tried.
                self.client(user).publish(topic, intruder, retain=True)
                late = self.connected(control, topic)
                fence = unique("fence")
                self.assertTrue(self.connected(owner).publish(topic, fence))
                for watcher, what in ((live, "live"), (late, "retained")):
                    watcher.wait_message(topic, fence)
                    self.assertNotIn(intruder, [m[1] for m in watcher.received(topic)], what)

    def test_an_oversized_message_reaches_nobody(self):
        timer = self.connected(ROOM, command(ROOM), ALL)
        for user, topic in ((self.broker.control_user, ALL), (self.broker.control_user, command(ROOM)),
                            (ROOM, state(ROOM))):
            with self.subTest(user=user, topic=topic):
                watch = self.connected(self.broker.control_user, topic)
                big = '{"text":"' + "x" * 16384 + '"}'
                # A connection of its own. Mosquitto closes it; RabbitMQ
                # neither acknowledges nor delivers, and leaves it open.
                sender = self.client(user)
                sender.client.publish(topic, big, qos=1)
                try:
                    wait_for(lambda: sender.dropped, timeout=3, step=0.1, what="the sender dropped")
                except AssertionError:
                    pass
                fence = unique("fence")
                self.assertTrue(self.connected(user).publish(topic, fence))
                watch.wait_message(topic, fence)
                self.assertNotIn(big, [m[1] for m in watch.received(topic)])
                self.assertNotIn(big, [m[1] for m in timer.received()])

    def test_a_room_reads_no_other_rooms_commands(self):
        plan = unique("plan")
        self.retained(self.broker.control_user, command(OTHER), plan)
        control = self.connected(self.broker.control_user)
        for wanted in (command(OTHER), f"{P}/rooms/+/command", f"{P}/#", "#"):
            with self.subTest(subscription=wanted):
                spy = self.connected(ROOM, command(ROOM))
                granted = spy.subscribe(wanted)
                if granted is None or granted == [0x80]:
                    continue  # refused outright (RabbitMQ closes the connection)
                live, fence = unique("live"), unique("fence")
                self.assertTrue(control.publish(command(OTHER), live))
                self.assertTrue(control.publish(command(ROOM), fence))
                spy.wait_message(command(ROOM), fence)
                self.assertEqual(spy.received(command(OTHER)), [], "neither the retained plan nor a live command")

    def test_no_login_without_an_account_and_its_password(self):
        b = self.broker
        for user, password in ((None, None), (ROOM, "wrong"), (ROOM, b.control_password),
                               (b.control_user, b.password(ROOM)), ("nobody", b.password(ROOM)), (ROOM, "")):
            with self.subTest(user=user, password=password):
                c = self.client(user, password=password)
                self.assertNotEqual(c.connack, 0)

    def test_a_retained_plan_outlives_a_broker_restart(self):
        plan = unique("plan")
        self.retained(self.broker.control_user, command(ROOM), plan)
        self.broker.stop()
        self.broker.start()
        timer = self.connected(ROOM, command(ROOM))
        self.assertEqual(timer.wait_message(command(ROOM), plan), (command(ROOM), plan, True))


class MosquittoRules(BrokerRules, unittest.TestCase):
    broker_class = Mosquitto


class RabbitMQRules(BrokerRules, unittest.TestCase):
    broker_class = RabbitMQ

    def test_the_page_reads_and_commands_over_websockets(self):
        page = self.connected(self.broker.control_user, state(HAN), websocket=True)
        s = unique("state")
        self.assertTrue(self.connected(HAN).publish(state(HAN), s))
        page.wait_message(state(HAN), s)
        timer = self.connected(HAN, command(HAN))
        live = unique("live")
        self.assertTrue(page.publish(command(HAN), live))
        timer.wait_message(command(HAN), live)


if __name__ == "__main__":
    unittest.main()
