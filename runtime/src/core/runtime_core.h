// The running program: its loaded image, the service table's state, the
// window's units, timers, input dispatch and drawing. One at a time per
// process, reached by the service functions through current().
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "dirty_region.h"
#include "loader.h"
#include "menu_layout.h"
#include "broker_link.h"
#include "remote_server.h"
#include "room_overlays.h"
#include "runtime/backend.h"
#include "runtime/runtime.h"
#include "unit_tree.h"

namespace runtime {

class Runtime {
 public:
  Runtime(Backend& backend, LoadedProgram program, ExitHook exit_hook, RunOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime* current();
  static const ServiceTable& services();

  // Runs the entry routine; returns the exit code once it is back and every
  // program thread has ended.
  int32_t run();

  // Services.
  void report_error(int32_t code, const char* detail);
  uint64_t call_dll(int32_t index, std::span<const Arg> args);
  uint64_t call_library(int32_t library, int32_t command, std::span<const Arg> args);
  uint64_t call_core(int32_t command, std::span<const Arg> args);
  uint64_t read_property(uint32_t window, uint32_t unit, int32_t property);
  void write_property(uint32_t window, uint32_t unit, int32_t property, uint64_t value);
  void exit_program(int32_t code);
  void run_message_loop();
  int32_t load_window(uint32_t window);
  int64_t other_helper(int32_t number, std::span<const Arg> args);

  // What commands and properties build on.
  Backend& backend() { return backend_; }
  const Settings& settings() const { return settings_; }
  UnitTree& tree() { return *tree_; }
  std::span<const uint8_t> const_data() const { return program_.const_data; }
  void mark_dirty(const Unit& u);
  void mark_all_dirty();
  void raise(Unit& u, int32_t event, int32_t w1 = 0, int32_t w2 = 0, int32_t w3 = 0);
  void set_content(Unit& u, std::string text);
  void destroy_window();
  void start_thread(Routine routine);
  FontId font_for(const FontSpec& request);

  // The context menu's rows; on the window's thread (or before run).
  void set_menu(std::vector<MenuEntry> entries);
  bool menu_open() const { return menu_.has_value(); }
  // The rows of the menu as it last opened.
  std::vector<std::string> menu_labels() const;
  void close_menu();
  // Whether a right click or the menu key may open the menu (yes at start).
  void allow_menu(bool allowed);
  // True once after each press of the left button anywhere on the window,
  // whatever unit it hit and whether that unit handles it.
  bool take_window_press() { return std::exchange(window_pressed_, false); }

  // The room: what the overlays show, the countdown as the program reports
  // it, and the commands waiting for the program. On the window's thread,
  // but for queue_room_command, which any thread may call.
  void set_overlay_area(int32_t area, const Rect& r);
  void report_countdown(CountdownState state, int64_t remaining_ms);
  CountdownState countdown_state() const { return room_.state; }
  const std::string& message() const { return message_; }
  void set_message(std::string gbk);
  void open_message_entry();
  void queue_room_command(std::string command);
  std::string take_room_command();
  void fit_caption(uint32_t unit);

  // Remote control (remote = local or lan): the page and API on a thread of
  // their own; what they are asked is carried out here, on the window's
  // thread, as the buttons and the menu would.
  bool remote_serving() const;
  // Any thread: a command the page or API sent.
  void queue_remote_command(remote::Command command);
  void open_remote_panel();
  void renew_remote_links();

 private:
  Unit make_unit(const image::UnitRecord& record);
  int64_t next_deadline() const;
  void fire_due_timers();
  void paint_frame();
  void paint_unit(Canvas& canvas, const Unit& u, const Rect& dirty);
  int button_slot(const Unit& u) const;
  // One turn of the loop's work while a backend's modal loop holds it.
  int64_t modal_turn();

  // The context menu: opened by a right click or the menu key where the
  // program allows it; while the core's own is open it takes the input.
  void open_menu(int32_t x, int32_t y);
  void relayout_menu();
  bool menu_input(const InputEvent& ev);
  void set_menu_row(int32_t row);
  void choose_menu_row(int32_t row);
  void paint_menu(Canvas& canvas, const Rect& dirty);

  // Overlays over the units, below the menu; the message entry takes the
  // keyboard while open.
  void paint_overlays(Canvas& canvas, const Rect& dirty);
  void paint_text_overlay(Canvas& canvas, const Rect& area, std::string_view text, const FontSpec& style, Align align,
                          Colour colour);
  void paint_message_entry(Canvas& canvas, const Rect& dirty);
  bool message_entry_input(const InputEvent& ev);
  void close_message_entry();
  Rect message_entry_frame() const;
  // Marks what changed with the clock (the minute, the flash's phase) and
  // sets when to look again.
  // At every turn of the loop, before it draws: the clock follows the wall
  // clock even when someone sets it.
  void tick_overlays();
  void mark_overlay(OverlayArea area);
  FontId fitted_font(Canvas& canvas, std::string_view text, const FontSpec& style, const Rect& area);

  // Remote control. Started before the entry routine, ended with the runtime.
  void start_remote();
  // The school's broker (broker set): joined after the page, left first.
  void start_broker();
  // At every turn of the loop: the commands that came are carried out (the
  // program's are handed to it at once through its timer), and the room as
  // it now is goes to the pages.
  void serve_remote();
  void publish_room();
  void carry_out(const remote::Command& command);
  remote::RoomSnapshot room_snapshot() const;
  void paint_remote_panel(Canvas& canvas, const Rect& dirty);
  bool remote_panel_input(const InputEvent& ev);
  void close_remote_panel();
  Rect remote_panel_frame() const;

  // Input, one handler per InputType.
  void handle_input(const InputEvent& ev);
  void on_mouse_down(const InputEvent& ev);
  void on_mouse_up(const InputEvent& ev);
  void on_mouse_move(const InputEvent& ev);
  void on_double_click(const InputEvent& ev);
  void on_context_click(const InputEvent& ev);
  void on_menu_key(const InputEvent& ev);
  void on_text(const InputEvent& ev);
  void on_backspace(const InputEvent& ev);
  void on_window_moved(const InputEvent& ev);
  void on_exposed(const InputEvent& ev);
  void on_close(const InputEvent& ev);
  void on_display_lost(const InputEvent& ev);
  void on_wake(const InputEvent& ev);
  void on_unused_key(const InputEvent& ev);
  void set_hover(Unit* u);
  void raise_mouse(Unit* u, int32_t event, const InputEvent& ev);

  Backend& backend_;
  LoadedProgram program_;
  ExitHook exit_hook_;
  Settings settings_;
  RoutineContext context_{};

  std::optional<UnitTree> tree_;
  // Read by the loop, written by whichever thread closes the window or ends
  // the program.
  std::atomic<bool> window_open_{false};
  std::atomic<bool> closing_{false};
  DirtyRegion dirty_;
  std::vector<std::pair<FontSpec, FontId>> fonts_;
  std::map<std::string_view, ImageId> images_;  // PNG bytes inside the unit table
  uint32_t hover_ = 0, pressed_ = 0, focus_ = 0;
  bool window_pressed_ = false;
  bool menu_allowed_ = true;

  RoomState room_;
  std::array<Rect, kOverlayAreas> overlay_areas_{};
  std::string message_;  // GBK; empty: none
  bool message_flash_ = false, show_clock_ = false;
  Colour over_colour_ = 0;
  bool flash_lit_ = true;
  std::string clock_text_;  // as last drawn
  int64_t overlay_deadline_ = -1;
  std::optional<std::string> message_entry_;                  // the text being typed
  std::vector<std::pair<std::string, FontId>> fitted_fonts_;  // by "points/face/text/width"
  std::mutex room_commands_mutex_;
  std::deque<std::string> room_commands_;

  std::unique_ptr<remote::RemoteServer> remote_;
  std::unique_ptr<broker::BrokerLink> broker_;
  std::string remote_error_;  // why the page cannot be served
  std::string remote_host_;
  remote::Secrets remote_secrets_;
  std::mutex remote_commands_mutex_;
  std::deque<remote::Command> remote_commands_;
  std::optional<remote::RoomSnapshot> published_;
  bool remote_panel_ = false;
  Cursor cursor_ = Cursor::Arrow;
  int32_t pointer_x_ = -1, pointer_y_ = -1;  // last seen in the window; -1: outside

  struct OpenMenu {
    int32_t x = 0, y = 0;  // where it was asked for
    Size client;           // the window it was laid out in
    MenuLayout layout;
    int32_t row = -1;  // highlighted
  };
  std::vector<MenuEntry> menu_entries_;
  std::vector<size_t> menu_rows_;  // the entries shown in the open menu
  std::optional<OpenMenu> menu_;
  FontId menu_font_ = 0;

  std::mutex exit_mutex_;
  std::atomic<bool> exited_{false};
  // The thread that runs the message loop: the only one that may touch the window.
  std::atomic<std::thread::id> loop_thread_{};
  int32_t exit_code_ = 0;
  std::vector<Routine> end_routines_;

  std::mutex threads_mutex_;
  std::condition_variable threads_done_;
  int live_threads_ = 0;
};

// A new NUL-terminated block from the program's allocator.
char* new_text(std::string_view text);

}  // namespace runtime
