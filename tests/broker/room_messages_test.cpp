// The room's messages: which topics carry its commands, every command the
// remote API takes read from the broker, refusals of what is not one, and
// the fields of its state, its goodbye and its answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "room_messages.h"

namespace runtime::broker {
namespace {

using nlohmann::json;

// The prefix has a slash of its own, so the tests also cover a prefix of more than one topic
// level.
const RoomTopics kRoom("school/exams", "101");

TEST(RoomTopics, OneRoomsTopicsUnderThePrefix) {
  EXPECT_EQ(kRoom.state, "school/exams/rooms/101/state");
  EXPECT_EQ(kRoom.command, "school/exams/rooms/101/command");
  EXPECT_EQ(kRoom.ack, "school/exams/rooms/101/ack");
  EXPECT_EQ(kRoom.all_command, "school/exams/all/command");
}

TEST(Deliveries, CommandsOnTheRoomsTopicsAreRead) {
  struct Case {
    const char* topic;
    const char* payload;
    bool retained;
    remote::Verb verb;
    bool to_all;
  };
  // The topic alone decides to_all: the payload does not say whom it is for. The retained flag is
  // passed through unchanged, for the caller to judge whether a kept command still counts.
  const Case cases[] = {
      {"school/exams/rooms/101/command", R"({"command":"start","end_at":1800000000000,"sent_at":1})", true,
       remote::Verb::Start, false},
      {"school/exams/all/command", R"({"command":"message","text":"请停笔","id":"a7"})", false, remote::Verb::Message,
       true},
      {"school/exams/rooms/101/command", R"({"command":"add_ms","ms":600000})", false, remote::Verb::AddMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto got = read_delivery(kRoom, c.topic, c.payload, c.retained);
    ASSERT_TRUE(got) << got.error().reason;
    EXPECT_EQ(got->command.verb, c.verb);
    EXPECT_EQ(got->to_all, c.to_all);
    EXPECT_EQ(got->retained, c.retained);
  }
}

TEST(Deliveries, WhatIsNotACommandOfThisRoomIsRefusedWithWhy) {
  struct Case {
    std::string topic, payload;
    const char* reason_part;
  };
  // The first two cases carry a valid command, so only the topic can refuse them: one belongs to
  // room 102, the other is this room's own state topic. The payload with 5000 filler characters is
  // well-formed JSON and fails on its size alone. The byte 0xFF never occurs in UTF-8, which makes
  // the last payload invalid as JSON.
  const Case cases[] = {
      {"school/exams/rooms/102/command", R"({"command":"stop"})", "not a command topic"},
      {"school/exams/rooms/101/state", R"({"command":"stop"})", "not a command topic"},
      {"school/exams/rooms/101/command", "", "not JSON"},
      {"school/exams/rooms/101/command", R"({"command":"format_disk"})", "unknown command"},
      {"school/exams/all/command", R"({"command":"stop","x":")" + std::string(5000, 'x') + "\"}", "4096 bytes"},
      {"school/exams/all/command", std::string("{\"command\":\"message\",\"text\":\"\xFF\"}"), "not JSON"},
  };
  for (const Case& c : cases) {
    // The payload is cut to 60 bytes to keep the oversized case from flooding the failure output.
    SCOPED_TRACE(c.topic + " " + c.payload.substr(0, 60));
    auto got = read_delivery(kRoom, c.topic, c.payload, false);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().reason.find(c.reason_part), std::string::npos) << got.error().reason;
  }
}

TEST(RoomMessages, StateGoodbyeAndAnswersCarryTheirFields) {
  remote::RoomSnapshot room;
  room.state = remote::RoomState::Running;
  room.end_at_ms = 1800000000000;
  room.message = "请停笔";
  room.title = "期末考试";
  room.now_ms = 1799999990000;
  room.version = "1.0.0";
  const json state = json::parse(state_message("101", room));
  EXPECT_EQ(state["room"], "101");
  EXPECT_EQ(state["state"], "running");
  EXPECT_EQ(state["end_at"], 1800000000000);
  // The end lies 1800000000000 - 1799999990000 = 10000 ms ahead, yet the field is 0:
  // state_message() does not work the remaining time out from end_at and now.
  EXPECT_EQ(state["remaining_ms"], 0);
  EXPECT_EQ(state["message"], "请停笔");
  EXPECT_EQ(state["title"], "期末考试");
  EXPECT_EQ(state["now"], 1799999990000);
  EXPECT_EQ(state["version"], "1.0.0");

  // Whole objects are compared from here on, so an additional field fails the test as surely as a
  // missing one.
  EXPECT_EQ(json::parse(offline_message("101", 5, "1.0.0")),
            (json{{"room", "101"}, {"state", "offline"}, {"now", 5}, {"version", "1.0.0"}}));
  EXPECT_EQ(json::parse(ack_message("101", "p-1", std::nullopt)), (json{{"room", "101"}, {"id", "p-1"}, {"ok", true}}));
  // Only the refusal's reason reaches the sender; its number 409 is not part of the answer. An
  // accepted command, as above, has no error field at all.
  EXPECT_EQ(json::parse(ack_message("101", "p-2", remote::Refusal{409, "no countdown runs"})),
            (json{{"room", "101"}, {"id", "p-2"}, {"ok", false}, {"error", "no countdown runs"}}));
}

}  // namespace
}  // namespace runtime::broker
