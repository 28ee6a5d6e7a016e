/*
 * Holds the table of settings and the readers that check a value and bring it to its canonical
 * text. Each row ties a key to its option, default, help and reader; parsing, loading, the usage
 * text and the settings file template all walk this one table. A reader trims the given text,
 * refuses bad input with nullopt and otherwise returns text that typed() in settings.cpp can
 * convert by the row's ValueKind. Most readers are built from the small helpers trim, digits,
 * fields and lower, and the readers for names also lean on parse_screen_text. Nothing here changes
 * after start, so the order of calls does not matter.
 */
#include "setting_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <vector>

#include "runtime/settings.h"

namespace runtime::settings {

namespace {

// Long enough for any countdown a room needs; small enough that every sum of
// milliseconds stays exact in a double.
constexpr int64_t kMaxHours = 99999;
// The end_flash row states this limit in its expected text; change both together.
constexpr int64_t kMaxFlashSeconds = 3600;

// The result is a view into the caller's text, which must outlive it. The casts matter because
// isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Reads plain ASCII digits; the loop refuses a minus sign, which from_chars would accept. Callers
// pass a max_digits of 9 or less, so the value cannot overflow. Leading zeros are allowed but
// count towards the length.
std::optional<int64_t> digits(std::string_view s, size_t max_digits) {
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Up to three fields split by ':'; none empty.
std::optional<std::vector<std::string_view>> fields(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t colon = s.find(':');
    // Without a colon left, substr(0, npos) takes the whole rest. An empty field, as in "1::2", is
    // kept here and refused when digits reads it.
    out.push_back(s.substr(0, colon));
    if (colon == std::string_view::npos) break;
    s.remove_prefix(colon + 1);
  }
  if (out.size() > 3) return std::nullopt;
  return out;
}

// Works byte by byte, for comparing with ASCII keywords; the cast keeps bytes from 0x80 up within
// the range tolower accepts.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns 0 to 15, or -1 for any other character, so the result must be tested before it is
// shifted into a colour.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The kinds of value, each read one way.
constexpr ValueType kUnlockCode{parse_unlock_code, ValueKind::Text};
// The ValueKind must fit the reader's canonical text: typed() converts by it, and an accessor of
// another kind falls back to its zero value. A duration is a Number of milliseconds.
constexpr ValueType kDuration{parse_duration_ms, ValueKind::Number};
constexpr ValueType kSeconds{parse_seconds_ms, ValueKind::Number};
constexpr ValueType kColour{parse_colour, ValueKind::Number};
constexpr ValueType kYesNo{parse_yes_no, ValueKind::Flag};
// Kept as text even when it is a number, since the same key may hold an output's name.
constexpr ValueType kDisplay{parse_display, ValueKind::Text};
constexpr ValueType kScale{parse_scale, ValueKind::Factor};
constexpr ValueType kScreenText{parse_screen_text, ValueKind::Text};
constexpr ValueType kAfterEnd{parse_after_end, ValueKind::Number};
constexpr ValueType kRemote{parse_remote, ValueKind::Number};
constexpr ValueType kPort{parse_port, ValueKind::Number};
// The number is seconds since midnight, not milliseconds; program_value turns it into the time
// left.
constexpr ValueType kTimeOfDay{parse_time_of_day, ValueKind::Number};
constexpr ValueType kBroker{parse_broker, ValueKind::Text};
constexpr ValueType kRoom{parse_room, ValueKind::Text};
constexpr ValueType kAccount{parse_account, ValueKind::Text};
constexpr ValueType kPath{parse_path, ValueKind::Text};
constexpr ValueType kTopicPrefix{parse_topic_prefix, ValueKind::Text};

// clang-format off
constexpr std::array<KeyRule, 24> kKeys = {{
    {"unlock_code", "--unlock-code", "CODE", "241314", "six digits from 1 to 4",
     "the code that releases the stop lock, clicked on the display (milliseconds = 1, seconds = 2, "
     "minutes = 3, hours = 4)",
     kUnlockCode, true, false},
    {"warn_at", "--warn-at", "M:SS", "off", "a time before the end as M:SS, H:MM:SS or seconds, or off",
     "from this time before the end the digits turn warn_colour, in the last quarter alarm_colour",
     kDuration, true, false},
    {"warn_colour", "--warn-colour", "#RRGGBB", "#FFB000", "a colour as #RRGGBB",
     "the digits' colour from warn_at on", kColour, true, false},
    {"alarm_colour", "--alarm-colour", "#RRGGBB", "#FF0000", "a colour as #RRGGBB",
     "the digits' colour in the last quarter of warn_at", kColour, true, false},
    {"end_flash", "--end-flash", "SECONDS", "0", "whole seconds from 0 to 3600",
     "at the end the zeros flash for this long while the alarm plays; a click stops them", kSeconds,
     true, false},
    {"resume", "--resume", "", "no", "yes or no",
     "a countdown still running when the program ended resumes at the next start", kYesNo, true, false},
    {"display", "--display", "N|NAME", "1", "a number from 1, or an output's name",
     "the display the timer fills: 1 is the primary, the others are numbered left to right, then top to "
     "bottom; or an output's name such as HDMI-1",
     kDisplay, true, false},
    {"mirror", "--mirror", "", "no", "yes or no",
     "every other display shows the timer too, scaled to fit; a click there acts on the timer", kYesNo, true,
     false},
    {"scale", "--scale", "FACTOR", "desktop", "desktop, or a factor from 0.5 to 4 such as 1, 1.5 or 2",
     "how much larger than its pixels the timer is drawn; desktop follows the desktop's whole scale "
     "(GDK_SCALE, or Xft.dpi at a whole multiple of 96)",
     kScale, true, false},
    {"title", "--title", "TEXT", "", "one line of up to 200 characters",
     "the title line's text, such as the exam's name; empty: the program's own title", kScreenText, true,
     false, true},
    {"message", "--message", "TEXT", "", "one line of up to 200 characters",
     "a message to the room, shown large between the title and the digits until cleared (the menu shows, "
     "changes and clears it too)",
     kScreenText, true, false, true},
    {"flash", "--flash", "", "no", "yes or no", "the message blinks", kYesNo, true, false},
    {"show_clock", "--show-clock", "", "no", "yes or no",
     "the time of day, and while a countdown runs the time it ends, small in the top left corner", kYesNo,
     true, false},
    {"after_end", "--after-end", "MODE", "reset", "reset or overtime",
     "after the end the digits show zeros (reset), or count the time since the end in alarm_colour, marked "
     "with +, until stop (overtime)",
     kAfterEnd, true, false},
    {"remote", "--remote", "WHERE", "off", "off, local or lan",
     "the timer's page and API for control from a phone or another PC: off; local, for this PC only; lan, "
     "for every PC of the network (--remote-links prints the page's links)",
     kRemote, true, false},
    {"remote_port", "--remote-port", "PORT", "8765", "a port number from 1024 to 65535",
     "the port the page and API listen on", kPort, true, false},
    {"broker", "--broker", "URL", "", "mqtt://HOST:PORT or mqtts://HOST:PORT",
     "the school's MQTT broker the timer joins, so that one page shows and commands every room; mqtts is "
     "TLS. Empty: no connection",
     kBroker, true, false},
    {"room", "--room", "NAME", "", "letters, digits, - and _, at most 64 bytes",
     "the room's name on the broker; empty: this PC's host name", kRoom, true, false},
    {"broker_user", "--broker-user", "NAME", "", "one line of at most 128 bytes",
     "the room's account on the broker, named as the room", kAccount, true, false},
    {"broker_password_file", "--broker-password-file", "PATH", "", "a file's path",
     "the file whose first line is broker_user's password; only its owner may read it", kPath, true, false},
    {"broker_ca", "--broker-ca", "PATH", "", "a file's path",
     "the CA certificate (PEM) that signed the broker's, for mqtts; empty: the system's", kPath, true, false},
    {"broker_topic", "--broker-topic", "PREFIX", "qhsy-timeout", "topic levels split by /, without +, # or .",
     "the first levels of every topic the timer uses on the broker", kTopicPrefix, true, false},
    {"start", "--start", "H:MM:SS", "", "a duration as H:MM:SS, M:SS or seconds",
     "start a countdown of this length at once", kDuration, false, false},
    {"until", "--until", "HH:MM[:SS]", "", "a time of day as HH:MM or HH:MM:SS",
     "start a countdown to this time of the local clock (today, or tomorrow when it has passed)",
     kTimeOfDay, false, true},
}};
// clang-format on

}  // namespace

// The table is static, so the span and the pointers from find_key stay valid for the whole run.
// Its order is also the order of the usage text, the file template and describe().
std::span<const KeyRule> keys() { return kKeys; }

// The match is exact, case included; an unknown key gives nullptr, which callers must test when
// the key comes from the user.
const KeyRule* find_key(std::string_view key) {
  for (const KeyRule& k : kKeys)
    if (k.key == key) return &k;
  return nullptr;
}

// For example "warn_at" becomes "QHSY_WARN_AT".
std::string variable_name(std::string_view key) {
  std::string out = "QHSY_";
  for (char c : key) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Fills lines greedily, adding no line break after the last word. Widths are counted in bytes,
// which equals columns for ASCII text.
void wrap_words(std::string& out, size_t column, std::string_view indent, std::string_view words) {
  constexpr size_t kWidth = 79;
  bool first = true;
  while (!words.empty()) {
    const size_t space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    // The 1 is the space before the word: at column 70 an 8-letter word ends at 79 and stays, a
    // 9-letter one moves to the next line. The first word is placed without this test, and a word
    // is never split.
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n";
      out += indent;
      column = indent.size();
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
  }
}

// Folds the fields from the left in base 60: "1:30" gives 1, then 1 * 60 + 30 = 90 seconds,
// returned as "90000". One field alone is seconds, so "90" gives the same.
std::optional<std::string> parse_duration_ms(std::string_view given) {
  const std::string_view s = trim(given);
  // "off" and "0" share one canonical form, so later code cannot tell them apart.
  if (lower(s) == "off") return "0";
  auto parts = fields(s);
  if (!parts) return std::nullopt;
  int64_t total = 0;
  for (size_t i = 0; i < parts->size(); ++i) {
    const bool first = i == 0;
    // The first field takes any size; the ones after it are minutes or seconds.
    auto v = digits((*parts)[i], first ? 9 : 2);
    if (!v || (!first && *v > 59)) return std::nullopt;
    total = total * 60 + *v;
  }
  // The limit applies to the total, however it was written: 99999:00:00 passes, 99999:00:01 does
  // not.
  if (total > kMaxHours * 3600) return std::nullopt;
  return std::to_string(total * 1000);
}

// At least hours and minutes are needed; a single number is refused. "24:00" is refused too, as
// hours end at 23.
std::optional<std::string> parse_time_of_day(std::string_view given) {
  auto parts = fields(trim(given));
  if (!parts || parts->size() < 2) return std::nullopt;
  constexpr std::array<int64_t, 3> kLimits = {23, 59, 59};
  int64_t seconds = 0;
  // Runs three times even for HH:MM, so that missing seconds count as 0 and the scale stays right:
  // "08:30" gives 8, 510, then 30600.
  for (size_t i = 0; i < 3; ++i) {
    int64_t v = 0;
    if (i < parts->size()) {
      auto d = digits((*parts)[i], 2);
      if (!d || *d > kLimits[i]) return std::nullopt;
      v = *d;
    }
    seconds = seconds * 60 + v;
  }
  return std::to_string(seconds);
}

std::optional<std::string> parse_colour(std::string_view given) {
  const std::string_view s = trim(given);
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  uint32_t rgb = 0;
  for (char c : s.substr(1)) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    rgb = rgb << 4 | static_cast<uint32_t>(d);
  }
  // Swaps the red and blue bytes and leaves green in place: "#FFB000" is 0xFFB000 and becomes
  // 0x00B0FF, returned as "45311".
  const uint32_t bgr = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  return std::to_string(bgr);
}

// Case is ignored; a word not in the table is refused, not read as no. The words must stay in
// lower case here, because the input is lowered before comparing.
std::optional<std::string> parse_yes_no(std::string_view given) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kWords = {{
      {"yes", "1"},
      {"true", "1"},
      {"on", "1"},
      {"1", "1"},
      {"no", "0"},
      {"false", "0"},
      {"off", "0"},
      {"0", "0"},
  }};
  const std::string word = lower(trim(given));
  for (auto [w, v] : kWords)
    if (w == word) return std::string(v);
  return std::nullopt;
}

// Takes plain seconds without colons, so "90" gives "90000" and "1:30" is refused. Four digits are
// enough for the limit of 3600.
std::optional<std::string> parse_seconds_ms(std::string_view given) {
  auto v = digits(trim(given), 4);
  if (!v || *v > kMaxFlashSeconds) return std::nullopt;
  return std::to_string(*v * 1000);
}

// A number, or an output's name as the system gives it (HDMI-1, DP-2,
// \\.\DISPLAY2): letters, digits and a few marks, nothing else.
std::optional<std::string> parse_display(std::string_view given) {
  const std::string_view s = trim(given);
  // One or two digits are a display number: "07" becomes "7", and "0" is refused instead of being
  // tried as a name. Longer digit runs go on to the name check.
  if (auto n = digits(s, 2)) return *n >= 1 ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
  constexpr size_t kMaxName = 64;
  constexpr std::string_view kMarks = "-_.:\\";
  // An empty value is refused, so this key cannot be blanked; its default is "1".
  if (s.empty() || s.size() > kMaxName) return std::nullopt;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && kMarks.find(c) == std::string_view::npos) return std::nullopt;
  return std::string(s);
}

// "desktop" reads as 0: the backend asks the desktop.
std::optional<std::string> parse_scale(std::string_view given) {
  const std::string_view s = trim(given);
  // 0 lies outside the accepted factors, so it cannot be confused with one the user gave.
  if (lower(s) == "desktop") return "0";
  // Digits and at most one dot: no sign, exponent or word.
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789.") != std::string_view::npos ||
      std::count(s.begin(), s.end(), '.') > 1)
    return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end test refuses text that is only partly a number. NaN and infinity cannot get here,
  // since letters were refused above.
  if (ec != std::errc() || end != s.data() + s.size() || v < 0.5 || v > 4) return std::nullopt;
  // The text is returned as written, so "1.50" is not shortened to "1.5"; typed() gives the same
  // factor for both.
  return std::string(s);
}

// One line of valid UTF-8 without control characters; the program gets it in
// GBK, where a character without a GBK form shows as '?'.
std::optional<std::string> parse_screen_text(std::string_view given) {
  // Walks the text one encoded character at a time and changes nothing but the outer spaces. Empty
  // text passes, which is how a title or message is cleared.
  const std::string_view s = trim(given);
  size_t characters = 0;
  for (size_t i = 0; i < s.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xE4 shifted right by 4 is 0xE, so three bytes. A
    // continuation byte in lead position matches nothing and gets 0.
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    // The length must be checked against the end before the next loop reads the following bytes.
    // The control character test covers line breaks, tabs and DEL, which keeps the text to one
    // line.
    if (length == 0 || i + length > s.size() || (length == 1 && (lead < 0x20 || lead == 0x7F))) return std::nullopt;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return std::nullopt;
    i += length;
  }
  // Characters are counted, not bytes, so a text of three-byte characters may take three times as
  // many bytes as the limit.
  if (characters > runtime::kMaxScreenTextCharacters) return std::nullopt;
  return std::string(s);
}

std::optional<std::string> parse_after_end(std::string_view given) {
  const std::string word = lower(trim(given));
  if (word == "reset") return "0";
  if (word == "overtime") return "1";
  return std::nullopt;
}

// The canonical value is the word's index, so the order of kWhere is part of the contract: "lan"
// gives "2". Add new words at the end.
std::optional<std::string> parse_remote(std::string_view given) {
  static constexpr std::array<std::string_view, 3> kWhere = {"off", "local", "lan"};
  const std::string word = lower(trim(given));
  for (size_t i = 0; i < kWhere.size(); ++i)
    if (kWhere[i] == word) return std::to_string(i);
  return std::nullopt;
}

// Below 1024 a port is the system's to give.
std::optional<std::string> parse_port(std::string_view given) {
  // The value is printed afresh from the number, which drops leading zeros: "08765" becomes
  // "8765".
  auto v = digits(trim(given), 5);
  if (!v || *v < 1024 || *v > 65535) return std::nullopt;
  return std::to_string(*v);
}

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; an IPv6 address in brackets;
// empty for none.
std::optional<std::string> parse_broker(std::string_view given) {
  const std::string_view s = trim(given);
  if (s.empty()) return std::string();
  std::string_view rest;
  std::string scheme;
  for (std::string_view prefix : {"mqtt://", "mqtts://"})
    if (lower(s.substr(0, prefix.size())) == prefix) {
      scheme = std::string(prefix);
      rest = s.substr(prefix.size());
    }
  // The 6 leaves room for a colon and five port digits after the host.
  if (scheme.empty() || rest.empty() || rest.size() > 253 + 6) return std::nullopt;
  std::string_view host = rest, port;
  bool has_port = false;
  // Brackets are handled first because an IPv6 address contains colons: "[::1]:1883" splits into
  // host "[::1]" and port "1883". After the bracket there may be nothing or a colon. The address
  // itself is checked for its characters, not its form.
  if (rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, close + 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    has_port = !after.empty();
    if (has_port) port = after.substr(1);
    if (host.find_first_not_of("[]0123456789abcdefABCDEF:.") != std::string_view::npos) return std::nullopt;
  } else {
    // Cuts at the first colon, so in "a:1:2" the port is "1:2", which digits refuses. The
    // character list also keeps out a user name, path or query.
    const size_t colon = rest.find(':');
    has_port = colon != std::string_view::npos;
    if (has_port) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") !=
                            std::string_view::npos)
      return std::nullopt;
  }
  // has_port is separate from the port's text so that "host:" with nothing after the colon is
  // refused, not taken as having no port.
  if (has_port) {
    auto v = digits(port, 5);
    if (!v || *v < 1 || *v > 65535) return std::nullopt;
  }
  // No default port is filled in; whoever uses the address must handle its absence.
  return scheme + std::string(rest);
}

// A name in topics: no level separator, wildcard or mark a broker maps
// (RabbitMQ turns '.' into '/'); text of any script is fine.
std::optional<std::string> parse_room(std::string_view given) {
  const std::string_view s = trim(given);
  constexpr size_t kMaxRoomBytes = 64;
  // The limit is in bytes, so names in other scripts get fewer characters. Empty passes, as the
  // key's default is empty.
  if (s.size() > kMaxRoomBytes || !parse_screen_text(s)) return std::nullopt;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte characters that parse_screen_text has already
    // checked; the rule on marks applies to ASCII alone.
    if (u < 0x80 && !std::isalnum(u) && c != '-' && c != '_') return std::nullopt;
  }
  return std::string(s);
}

std::optional<std::string> parse_account(std::string_view given) {
  const std::string_view s = trim(given);
  constexpr size_t kMaxAccountBytes = 128;
  // Spaces and punctuation inside the name are allowed, unlike in a room name; control characters
  // are not.
  if (s.size() > kMaxAccountBytes || !parse_screen_text(s)) return std::nullopt;
  return std::string(s);
}

std::optional<std::string> parse_path(std::string_view given) {
  const std::string_view s = trim(given);
  constexpr size_t kMaxPathBytes = 4096;
  // Neither the file's existence nor the text's encoding is looked at here; an empty path passes
  // and means none.
  if (s.size() > kMaxPathBytes) return std::nullopt;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  return std::string(s);
}

// Levels of a topic name: none empty, no wildcard, no '.' (which RabbitMQ
// turns into a level).
std::optional<std::string> parse_topic_prefix(std::string_view given) {
  const std::string_view s = trim(given);
  constexpr size_t kMaxPrefixBytes = 100;
  // Slashes at either end or doubled would make an empty level: "school/timers" passes, "/school"
  // and "school//timers" do not. Unlike a room name, an empty prefix is refused.
  if (s.empty() || s.size() > kMaxPrefixBytes || !parse_screen_text(s) || s.front() == '/' || s.back() == '/' ||
      s.find("//") != std::string_view::npos || s.find_first_of("+#.") != std::string_view::npos)
    return std::nullopt;
  return std::string(s);
}

// Only the digits 1 to 4 can be clicked on the display.
std::optional<std::string> parse_unlock_code(std::string_view given) {
  const std::string_view s = trim(given);
  // The code stays text and is returned digit for digit, "241314" for the default.
  if (s.size() != 6) return std::nullopt;
  for (char c : s)
    if (c < '1' || c > '4') return std::nullopt;
  return std::string(s);
}

}  // namespace runtime::settings
