// The commands' JSON as the page, the API and the broker send it, what each
// state of the room refuses, and the room's state as JSON.
#include "control_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace runtime::remote {
namespace {

// Runs tables of JSON commands through parse_command and, for the room's rules, on through
// refusal_for. The two stages divide the work: the parser judges the text alone and answers 400 or
// 413, while refusal_for compares a parsed command with a RoomSnapshot and answers 409. A command
// can therefore parse well and still be refused. Fields left out of an Accepted row keep their
// defaults, which are also the values the parser must leave for absent arguments. The last test
// goes the other way and turns a snapshot into JSON.
struct Accepted {
  const char* json;
  Verb verb;
  int64_t duration_ms = 0;
  std::optional<int64_t> end_at_ms = std::nullopt;
  int64_t ms = 0;
  const char* text = "";
  const char* id = "";
  std::optional<int64_t> sent_at_ms = std::nullopt;
};

// An id may be a JSON string or a number and ends up as text either way: 12 becomes "12". A start
// with neither duration_ms nor end_at is accepted too, leaving a duration of 0 and no end.
TEST(Commands, EachVerbReadsItsArguments) {
  const Accepted cases[] = {
      {R"({"command":"start","duration_ms":600000,"id":"7"})", Verb::Start, 600000, {}, 0, "", "7"},
      {R"({"command":"start"})", Verb::Start},
      {R"({"command":"start","end_at":1800000000000,"id":12})", Verb::Start, 0, 1800000000000, 0, "", "12"},
      {R"({"command":"stop","sent_at":1765798790000})", Verb::Stop, 0, {}, 0, "", "", 1765798790000},
      {R"({"command":"clear"})", Verb::Clear},
      {R"({"command":"add_ms","ms":-60000})", Verb::AddMs, 0, {}, -60000},
      {R"({"command":"lock"})", Verb::Lock},
      {R"({"command":"unlock"})", Verb::Unlock},
      {R"({"command":"message","text":"请停笔"})", Verb::Message, 0, {}, 0, "请停笔"},
      {R"({"command":"message","text":""})", Verb::Message},
      {R"({"command":"next_display"})", Verb::NextDisplay},
      {R"({"command":"mirror"})", Verb::Mirror},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.json);
    auto got = parse_command(c.json);
    // Stops here on a refusal, because the lines below dereference the result.
    ASSERT_TRUE(got) << got.error().reason;
    EXPECT_EQ(got->verb, c.verb);
    EXPECT_EQ(got->duration_ms, c.duration_ms);
    EXPECT_EQ(got->end_at_ms, c.end_at_ms);
    EXPECT_EQ(got->ms, c.ms);
    EXPECT_EQ(got->text, c.text);
    EXPECT_EQ(got->id, c.id);
    EXPECT_EQ(got->sent_at_ms, c.sent_at_ms);
    // The name given back must be the spelling that was parsed, so the table from text to verb and
    // the one from verb to text cannot drift apart.
    EXPECT_EQ(verb_name(got->verb), nlohmann::json::parse(c.json)["command"].get<std::string>());
  }
}

// The json field is a std::string because some rows are put together at run time to reach a length
// limit. reason_part is a fragment, so the wording around it can change without breaking the row.
struct Refused {
  std::string json;
  int status;
  const char* reason_part;
};

// Numbers are checked for kind before range. 18446744073709551615 is 2^64 - 1, which does not fit
// int64_t and would turn into -1 if converted, so it gets the "whole number" reason; 0 and
// 359996400001 are whole but out of range. The padded row passes the size limit once its JSON is
// added around kMaxCommandBytes spaces, and answers 413 instead of 400.
TEST(Commands, MalformedOnesAreRefusedWithWhatIsWrong) {
  const Refused cases[] = {
      {"", 400, "not JSON"},
      {"{\"command\":", 400, "not JSON"},
      {"[1,2]", 400, "JSON object"},
      {R"({"duration_ms":5})", 400, "\"command\" is missing"},
      {R"({"command":7})", 400, "\"command\" is missing"},
      {R"({"command":"reboot"})", 400, "unknown command \"reboot\""},
      {R"({"command":"stop","duration_ms":5})", 400, "takes no \"duration_ms\""},
      {R"({"command":"start","duration_ms":"600000"})", 400, "whole number"},
      {R"({"command":"start","duration_ms":1.5})", 400, "whole number"},
      {R"({"command":"start","duration_ms":0})", 400, "from 1"},
      {R"({"command":"start","duration_ms":359996400001})", 400, "from 1"},
      {R"({"command":"start","duration_ms":18446744073709551615})", 400, "whole number"},
      {R"({"command":"start","duration_ms":5000,"end_at":1800000000000})", 400, "not both"},
      {R"({"command":"start","end_at":-1})", 400, "end_at"},
      {R"({"command":"add_ms"})", 400, "needs \"ms\""},
      {R"({"command":"add_ms","ms":0})", 400, "not 0"},
      {R"({"command":"message","text":"two\nlines"})", 400, "one line"},
      {R"({"command":"message","text":5})", 400, "is a text"},
      {R"({"command":"message","text":")" + std::string(201, 'x') + "\"}", 400, "200 characters"},
      {R"({"command":"stop","id":")" + std::string(65, 'i') + "\"}", 400, "\"id\""},
      {R"({"command":"stop","id":{"a":1}})", 400, "\"id\""},
      {R"({"command":"stop","sent_at":"now"})", 400, "\"sent_at\""},
      {R"({"command":"stop","sent_at":0})", 400, "\"sent_at\""},
      {R"({"command":"stop","pad":")" + std::string(kMaxCommandBytes, ' ') + "\"}", 413, "4096 bytes"},
  };
  for (const Refused& c : cases) {
    // Cut to 80 bytes so that the padded row does not flood a failure report.
    SCOPED_TRACE(c.json.substr(0, 80));
    auto got = parse_command(c.json);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().status, c.status);
    EXPECT_NE(got.error().reason.find(c.reason_part), std::string::npos) << got.error().reason;
  }
}

// The limit counts characters, not bytes: this one takes three bytes in UTF-8, so the text is 600
// bytes long. It is also inclusive, as 200 pass here and 201 are refused above.
TEST(Commands, TwoHundredChineseCharactersAreOneMessage) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "停";
  EXPECT_TRUE(parse_command(R"({"command":"message","text":")" + text + "\"}"));
}

struct StateCase {
  const char* json;
  RoomState state;
  bool locked;
  int displays;
  int status;  // 0: allowed
};

// A start by duration is refused while the timer runs, but one by end_at is allowed then, provided
// the end is still ahead. The lock does not block remote commands: stop, add_ms and message pass
// with locked set. Locking needs a running timer that is not yet locked, unlocking one that is.
// The display commands depend on the count: 2 displays allow next_display, 1 refuses mirror.
TEST(Commands, TheRoomsStateDecidesWhatItTakes) {
  const StateCase cases[] = {
      {R"({"command":"start","duration_ms":1000})", RoomState::Idle, false, 1, 0},
      {R"({"command":"start","duration_ms":1000})", RoomState::Stopped, false, 1, 0},
      {R"({"command":"start","duration_ms":1000})", RoomState::Alarm, false, 1, 0},
      {R"({"command":"start","duration_ms":1000})", RoomState::Running, false, 1, 409},
      {R"({"command":"start","end_at":1000})", RoomState::Idle, false, 1, 409},            // long past
      {R"({"command":"start","end_at":4000000000000})", RoomState::Running, false, 1, 0},  // moves the end
      {R"({"command":"start","end_at":1000})", RoomState::Running, false, 1, 409},
      {R"({"command":"stop"})", RoomState::Running, true, 1, 0},
      {R"({"command":"stop"})", RoomState::Alarm, false, 1, 0},
      {R"({"command":"stop"})", RoomState::Idle, false, 1, 409},
      {R"({"command":"clear"})", RoomState::Stopped, false, 1, 0},
      {R"({"command":"clear"})", RoomState::Running, false, 1, 409},
      {R"({"command":"add_ms","ms":60000})", RoomState::Running, true, 1, 0},
      {R"({"command":"add_ms","ms":60000})", RoomState::Stopped, false, 1, 409},
      {R"({"command":"lock"})", RoomState::Running, false, 1, 0},
      {R"({"command":"lock"})", RoomState::Running, true, 1, 409},
      {R"({"command":"lock"})", RoomState::Idle, false, 1, 409},
      {R"({"command":"unlock"})", RoomState::Running, true, 1, 0},
      {R"({"command":"unlock"})", RoomState::Running, false, 1, 409},
      {R"({"command":"message","text":"x"})", RoomState::Running, true, 1, 0},
      {R"({"command":"next_display"})", RoomState::Idle, false, 2, 0},
      {R"({"command":"mirror"})", RoomState::Idle, false, 1, 409},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " in " + std::string(state_name(c.state)));
    RoomSnapshot room;
    room.state = c.state;
    room.locked = c.locked;
    room.displays = c.displays;
    // The present lies between the end_at values of the rows: 1000 ms is one second into 1970, and
    // 4000000000000 ms falls in 2096.
    room.now_ms = wall_clock_ms();
    auto command = parse_command(c.json);
    // Even the start with an end long past must parse; that it is past is for refusal_for to find.
    ASSERT_TRUE(command);
    const auto refused = refusal_for(*command, room);
    // Folds "no refusal" into 0, so one column of the table covers both outcomes.
    EXPECT_EQ(refused ? refused->status : 0, c.status);
  }
}

TEST(Commands, TheRoomAsJson) {
  RoomSnapshot room;
  room.state = RoomState::Running;
  room.remaining_ms = 1500;
  // Kept consistent with the other two times: now_ms 1800000000000 plus remaining_ms 1500. In the
  // JSON the keys lose their suffix and become end_at and now, while remaining_ms keeps it.
  room.end_at_ms = 1800000001500;
  room.locked = true;
  room.message = "请停笔";
  room.title = "期末考试";
  room.displays = 2;
  room.now_ms = 1800000000000;
  room.version = "1.2.3";
  const auto doc = nlohmann::json::parse(snapshot_json(room));
  EXPECT_EQ(doc["state"], "running");
  EXPECT_EQ(doc["remaining_ms"], 1500);
  EXPECT_EQ(doc["end_at"], 1800000001500);
  EXPECT_EQ(doc["locked"], true);
  EXPECT_EQ(doc["message"], "请停笔");
  EXPECT_EQ(doc["title"], "期末考试");
  EXPECT_EQ(doc["displays"], 2);
  EXPECT_EQ(doc["now"], 1800000000000);
  EXPECT_EQ(doc["version"], "1.2.3");
  // Bytes that are not UTF-8 do not break the answer.
  room.message = "\xC7\xEB";
  // 0xC7 opens a two-byte sequence that 0xEB cannot complete. The accept call rejects ill-formed
  // UTF-8 inside strings, so copying the bytes through would fail here; what replaces them is left
  // open.
  EXPECT_TRUE(nlohmann::json::accept(snapshot_json(room)));
}

}  // namespace
}  // namespace runtime::remote
