// A countdown kept across restarts: one small file in the user's state
// directory says whether a countdown was running (and when it ends) or was
// stopped (and what the display showed).
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "countdown.h"
#include "room_settings.h"

namespace app {

namespace {

// The name is appended to the runtime's directory text as it stands, so the file lies directly in
// that directory.
constexpr const char* kStateFileName = "countdown.state";
// The space ends the prefix itself, so whatever follows it is already the number or the first
// caption.
constexpr std::string_view kRunning = "run ";
constexpr std::string_view kStopped = "stop ";
// This is also the order of the captions in the file. Saving and showing both walk this array, so
// reordering it would put the captions of an existing file on the wrong labels.
constexpr uint32_t kDisplayLabels[] = {unit::标签_H, unit::标签_M, unit::标签_S, unit::标签_ms};
constexpr int64_t kMsPerDay = 86'400'000;
// Eight hours are 28,800,000 ms, so timestamp 0 prints as 1970-01-01 08:00:00.
constexpr int64_t kEpochOffsetMs = 8 * 3'600'000;  // timestamps count from local 08:00:00

// Empty unless resume is on and the runtime has a state directory.
std::string state_path(const Client& c) {
  // A missing or malformed setting also reads as 0, which leaves resume off.
  if (c.setting_number("resume") == 0) return {};
  Text directory =
      c.library_text(runtime::Library::Shell, static_cast<int32_t>(runtime::ShellCommand::SpecialDirectory),
                     {int_arg(runtime::kSpecialDirectoryLocalAppData)});
  if (!*directory.c_str()) return {};
  return std::string(directory.c_str()) + kStateFileName;
}

// Written beside and renamed by the runtime: a reader finds the old state or the new.
void write_state(const Client& c, const std::string& content) {
  const std::string path = state_path(c);
  if (path.empty()) return;
  // The block holds the header and then the content. It is freed right after the command, before
  // the result is looked at, so both outcomes release it.
  auto* block = static_cast<uint8_t*>(
      c.context()->services->AllocateMemory(static_cast<uint32_t>(content.size() + runtime::kByteSetHeader)));
  runtime::write_byte_set(block, content);
  const bool saved = c.core(runtime::CoreCommand::WriteFile, {text_arg(path.c_str()), byte_set_arg(block)}) != 0;
  c.free(block);
  // Unsaved, the next start would bring back the state before this one.
  if (saved) return;
  const std::string report = "qhsy-timeout: cannot write " + path + "; the countdown's state could not be saved\n";
  c.core(runtime::CoreCommand::StandardOutput, {int_arg(2), text_arg(report.c_str())});
}

// Resume turned off, a missing directory and a file that gives no block all come back as empty
// text, which restore_countdown takes as nothing to restore.
std::string read_state(const Client& c) {
  const std::string path = state_path(c);
  if (path.empty()) return {};
  auto* block = reinterpret_cast<uint8_t*>(
      static_cast<uintptr_t>(c.core(runtime::CoreCommand::ReadFile, {text_arg(path.c_str())})));
  if (!block) return {};
  // The content is copied out before the block is freed, so the returned string does not depend on
  // runtime memory.
  std::string content(runtime::byte_set_bytes(block));
  c.free(block);
  return content;
}

// The whole text must be one decimal integer: "12" gives 12, while "", "12x", " 12" and a value
// too large for 64 bits give nothing.
std::optional<int64_t> number(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "YYYY-MM-DD hh:mm:ss" of a timestamp, for the report of an end missed.
std::string local_time_text(int64_t timestamp) {
  const int64_t ms = timestamp + kEpochOffsetMs;
  int64_t days = ms / kMsPerDay;
  int64_t in_day = ms % kMsPerDay;
  // Division and remainder round toward zero, so a time before 1970 needs a borrow from the day.
  // With ms = -1, days is 0 and in_day is -1; they become -1 and 86,399,999, which prints as
  // 1969-12-31 23:59:59.
  if (in_day < 0) {
    in_day += kMsPerDay;
    --days;
  }
  namespace ch = std::chrono;
  const ch::year_month_day date{ch::sys_days{ch::days{days}}};
  const int64_t seconds = in_day / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// An end equal to the current time counts as passed. For a future end, EndTimeMs is set before
// begin_countdown, so the countdown starts with the saved end already in place.
void resume_running(const Client& c, int64_t end) {
  if (end - timestamp_now(c) > 0) {
    c.globals().EndTimeMs = end;
    begin_countdown(c);
    return;
  }
  const std::string report =
      "qhsy-timeout: the countdown ended at " + local_time_text(end) + ", while the program was not running\n";
  c.core(runtime::CoreCommand::StandardOutput, {int_arg(2), text_arg(report.c_str())});
  // Removes the past end from disk; left there, it would be reported and sounded again at the next
  // start.
  forget_countdown(c);
  start_alarm_thread(c);
  begin_end_flash(c);
}

// Fills the labels from the left and stops at the first caption that is empty or not a number;
// labels already set keep their new text. "00 05 x 000" changes only the first two. The caption is
// written as text, so leading zeros survive.
void show_stopped(const Client& c, std::string_view captions) {
  for (uint32_t label : kDisplayLabels) {
    const size_t space = captions.find(' ');
    const std::string caption(captions.substr(0, space));
    if (caption.empty() || !number(caption)) return;
    c.set_text(label, Property::Caption, caption.c_str());
    // The last caption has no space after it. Going on would add 1 to npos, which wraps to 0,
    // removes nothing and repeats this caption in the remaining labels.
    if (space == std::string_view::npos) return;
    captions.remove_prefix(space + 1);
  }
}

}  // namespace

// Stores the end and not the time left, so time spent with the program closed counts as elapsed.
void save_running_countdown(const Client& c) {
  write_state(c, std::string(kRunning) + std::to_string(c.globals().EndTimeMs) + "\n");
}

// Writes the captions as shown, joined by single spaces, for example "stop 00 05 30 000" and a
// line feed. show_stopped splits at those same spaces.
void save_stopped_countdown(const Client& c) {
  std::string captions;
  for (uint32_t label : kDisplayLabels) {
    Text caption = c.text(label, Property::Caption);
    if (!captions.empty()) captions += ' ';
    captions += caption.c_str();
  }
  write_state(c, std::string(kStopped) + captions + "\n");
}

// With resume off the path is empty, and a file from an earlier run stays where it is.
void forget_countdown(const Client& c) {
  const std::string path = state_path(c);
  if (!path.empty()) c.core(runtime::CoreCommand::DeleteFile, {text_arg(path.c_str())});
}

void restore_countdown(const Client& c) {
  const std::string content = read_state(c);
  // This is a view into content, which must therefore stay alive and unchanged until the end of
  // the routine.
  std::string_view state = content;
  while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.remove_suffix(1);
  // Text with neither prefix, empty text included, restores nothing, and so does "run " followed
  // by anything but a whole number.
  if (state.starts_with(kRunning)) {
    if (auto end = number(state.substr(kRunning.size()))) resume_running(c, *end);
  } else if (state.starts_with(kStopped)) {
    show_stopped(c, state.substr(kStopped.size()));
  }
}

}  // namespace app
