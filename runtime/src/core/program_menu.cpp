/*
 * Builds the window's menu as a list of labelled rows, each carrying the action to run and, for
 * some, a condition. Room and remote rows look up the current Runtime when they are used and do
 * nothing without one, so the list can be built before a Runtime exists. The display, settings and
 * about rows hold a reference to the backend instead. Which rows are present is decided once, when
 * the list is built.
 */
#include "program_menu.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "room_overlays.h"
#include "runtime_core.h"
#include "whole_file.h"

namespace runtime {

namespace {

constexpr const char* kOpenSettingsLabel = "\xB4\xF2\xBF\xAA\xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE";  // 打开设置文件, GBK
constexpr const char* kNextDisplayLabel = "\xCF\xC2\xD2\xBB\xB8\xF6\xCF\xD4\xCA\xBE\xC6\xF7";  // 下一个显示器, GBK
constexpr const char* kMirrorLabel =
    "\xBE\xB5\xCF\xF1\xB5\xBD\xCB\xF9\xD3\xD0\xCF\xD4\xCA\xBE\xC6\xF7";            // 镜像到所有显示器, GBK
constexpr const char* kAboutLabel = "\xB9\xD8\xD3\xDA";                            // 关于, GBK
constexpr const char* kMessageLabel = "\xCF\xD4\xCA\xBE\xCF\xFB\xCF\xA2\xA1\xAD";  // 显示消息…, GBK
constexpr const char* kClearMessageLabel = "\xC7\xE5\xB3\xFD\xCF\xFB\xCF\xA2";     // 清除消息, GBK
constexpr const char* kRemoteLabel = "\xD4\xB6\xB3\xCC\xBF\xD8\xD6\xC6";           // 远程控制, GBK
constexpr const char* kRenewLinksLabel = "\xB8\xFC\xBB\xBB\xD4\xB6\xB3\xCC\xC1\xB4\xBD\xD3";  // 更换远程链接, GBK

// Extra time for a running countdown, in whole minutes.
struct ExtraTime {
  const char* label;  // GBK
  int64_t minutes;
};
constexpr std::array<ExtraTime, 3> kExtraTime = {{
    {"\xBC\xD3 1 \xB7\xD6\xD6\xD3", 1},   // 加 1 分钟
    {"\xBC\xD3 5 \xB7\xD6\xD6\xD3", 5},   // 加 5 分钟
    {"\xBC\xF5 1 \xB7\xD6\xD6\xD3", -1},  // 减 1 分钟
}};
constexpr int64_t kMsPerMinute = 60'000;

// Conditions such as this one ask the current Runtime afresh at each call, and answer false when
// there is none.
bool running() {
  const Runtime* rt = Runtime::current();
  return rt && rt->countdown_state() == CountdownState::Running;
}
bool remote_serving() {
  const Runtime* rt = Runtime::current();
  return rt && rt->remote_serving();
}
bool message_shown() {
  const Runtime* rt = Runtime::current();
  return rt && !rt->message().empty();
}

// The room's own rows: a message, and extra time while a countdown runs.
void add_room_rows(std::vector<MenuEntry>& rows) {
  rows.push_back({kMessageLabel, [] {
                    if (Runtime* rt = Runtime::current()) rt->open_message_entry();
                  }});
  rows.push_back({kClearMessageLabel,
                  [] {
                    if (Runtime* rt = Runtime::current()) rt->set_message({});
                  },
                  message_shown});
  for (const ExtraTime& e : kExtraTime)
    rows.push_back({e.label,
                    [ms = e.minutes * kMsPerMinute] {
                      // The milliseconds are captured by value: 5 minutes become 300000 and -1
                      // becomes -60000, which shortens the countdown through the same command.
                      if (Runtime* rt = Runtime::current()) rt->queue_room_command(room_command(kRoomAddMs, ms));
                    },
                    running});
}

// Goes through u8string so that the bytes are read as UTF-8; a path made from a plain string would
// take them in the system's narrow encoding on Windows.
std::filesystem::path native_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A file that is not there yet is made from the template, with its folder;
// one that is there is opened as it is.
void open_settings_file(SystemServices& system, const std::string& file) {
  // With no settings file name there is nothing to open or create, and the row does nothing.
  if (file.empty()) return;
  const std::filesystem::path path = native_path(file);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // The result in ec is not looked at: if the folder could not be made, the write below fails
    // and its error is shown.
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::string text = settings_file_template();
    if (const auto error = files::write_whole_file(path, std::array{std::string_view(text)})) {
      system.show_error("Error", "Cannot create the settings file " + file + ": " + error->what);
      return;
    }
  }
  if (!system.open_path(file)) system.show_error("Error", "Cannot open the settings file " + file);
}

std::string about_text(const Settings& settings) {
  return std::string(kProductName) + " " + std::string(kProductVersion) + "\n\nSettings: " + settings.file() +
         (settings.file_read() ? "" : " (not present)");
}

}  // namespace

std::vector<MenuEntry> program_menu(Backend& backend, const Settings& settings) {
  // Copied into the row's action, as the rows may outlive the settings they were built from.
  const std::string file = settings.file();
  std::vector<MenuEntry> rows;
  add_room_rows(rows);
  if (settings.remote_reach() != Settings::Reach::Off) {
    rows.push_back({kRemoteLabel, [] {
                      if (Runtime* rt = Runtime::current()) rt->open_remote_panel();
                    }});
    rows.push_back({kRenewLinksLabel,
                    [] {
                      if (Runtime* rt = Runtime::current()) rt->renew_remote_links();
                    },
                    remote_serving});
  }
  rows.push_back({kOpenSettingsLabel, [&backend, file] { open_settings_file(backend, file); }});
  // Only where there is another display to go to.
  if (backend.display_count() > 1) {
    rows.push_back({kNextDisplayLabel, [&backend] { backend.next_display(); }});
    // Reads the backend's mirror state when chosen, so the same row switches mirroring on and off.
    rows.push_back({kMirrorLabel, [&backend] { backend.set_mirror(!backend.mirror()); }});
  }
  // The text is made now and kept in the row, so it tells of the settings as they were when the
  // menu was built.
  rows.push_back({kAboutLabel, [&backend, text = about_text(settings)] { backend.show_message(kAboutLabel, text); }});
  return rows;
}

}  // namespace runtime
