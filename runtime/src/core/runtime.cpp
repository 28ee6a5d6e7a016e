/*
 * Runs a loaded program from its entry routine to its exit code. run_image loads the image and
 * builds a Runtime; run() then calls the entry routine, which holds that thread while the program
 * opens its window and enters the message loop. Each turn of the loop brings the overlays up to
 * date, draws, waits for input until the nearest deadline, then serves remote commands, due timers
 * and the published room. The atomics window_open_ and exited_ end the loop from whichever thread
 * changes them. load_window must have succeeded before the loop starts, because the deadlines are
 * read from its unit tree.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <variant>

#include "runtime_core.h"

namespace runtime {

namespace {

std::atomic<Runtime*> g_current{nullptr};

// Null when the record holds another type than its kind suggests; make_unit then leaves that unit
// at its defaults.
template <typename T>
const T* kind_data(const image::UnitRecord& r) {
  return std::get_if<T>(&r.data);
}

FontSpec font_spec(const image::LogFont& f) { return FontSpec{f.face, f.points(), f.weight}; }

}  // namespace

// The block comes from malloc and its owner releases it with free; null means that the allocation
// failed.
char* new_text(std::string_view text) {
  auto* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (!block) return nullptr;
  if (!text.empty()) std::memcpy(block, text.data(), text.size());  // an empty view may have no data
  block[text.size()] = '\0';
  return block;
}

Runtime::Runtime(Backend& backend, LoadedProgram program, ExitHook exit_hook, RunOptions options)
    : backend_(backend),
      program_(std::move(program)),
      exit_hook_(std::move(exit_hook)),
      settings_(std::move(options.settings)),
      menu_entries_(std::move(options.menu)) {
  context_.services = &services();
  // Taken from the member, not from the parameter, which has been moved from by now. The context
  // points into program_, so those buffers must stay where they are while routines run.
  context_.const_data = program_.const_data.data();
  context_.const_size = static_cast<uint32_t>(program_.const_data.size());
  context_.var_data = program_.var.data();
  context_.var_size = static_cast<uint32_t>(program_.var.size());
  g_current.store(this);
  backend_.set_urgent_input([this](const InputEvent& ev) { handle_input(ev); });
  message_ = backend_.gbk_from_utf8(settings_.text("message"));
  message_flash_ = settings_.flag("flash");
  show_clock_ = settings_.flag("show_clock");
  over_colour_ = static_cast<Colour>(settings_.number("alarm_colour"));
}

Runtime::~Runtime() {
  // Their commands come to this runtime: the broker and the server end first.
  broker_.reset();
  remote_.reset();
  // The callback holds this runtime's address, so it has to go before the object does.
  backend_.set_urgent_input({});
  g_current.store(nullptr);
}

Runtime* Runtime::current() { return g_current.load(); }

int32_t Runtime::run() {
  backend_.program_thread_started();
  start_remote();
  start_broker();
  program_.entry(&context_, 0, 0, 0);
  if (!exited_) exit_program(0);
  backend_.program_thread_finished();
  std::unique_lock lock(threads_mutex_);
  // Detached threads still use context_ and this object, and the caller may free the runtime once
  // run() returns.
  threads_done_.wait(lock, [this] { return live_threads_ == 0; });
  return exit_code_;
}

void Runtime::exit_program(int32_t code) {
  {
    // The lock covers only the choice of who ends the program. The end routines run outside it, so
    // one that calls exit_program again returns at once instead of deadlocking, and the first exit
    // code stands.
    std::lock_guard lock(exit_mutex_);
    if (exited_) return;
    exited_ = true;
    exit_code_ = code;
  }
  for (Routine r : end_routines_) r(&context_, 0, 0, 0);
  backend_.stop_sound();
  // Another thread ending the program leaves the window to the loop's thread,
  // which closes it as its loop ends.
  const std::thread::id loop = loop_thread_.load();
  // A default id means that no loop has started, so there is no loop thread to leave the window to
  // and the caller closes it.
  const bool window_thread = loop == std::thread::id() || loop == std::this_thread::get_id();
  if (window_thread && window_open_.exchange(false)) backend_.close_window();
  if (exit_hook_) exit_hook_(code);
  // The loop may be waiting for input when another thread ends the program.
  // Nothing of this runtime is touched after the wake: the loop's end may free it.
  backend_.wake();
}

void Runtime::report_error(int32_t code, const char* detail) {
  std::string message = "runtime error " + std::to_string(code) + ": " + (detail ? detail : "");
  std::fprintf(stderr, "%s\n", message.c_str());
  backend_.show_error("Error", message);
  // A reported error never ends with exit code 0: code 0 becomes 1, while code 7 stays 7.
  exit_program(code != 0 ? code : 1);
}

// Only the registering of an end routine is handled here, with the routine's address as the first
// argument; 0 tells that nothing was registered. exit_program calls the routines in the order they
// were added.
int64_t Runtime::other_helper(int32_t number, std::span<const Arg> args) {
  if (number != static_cast<int32_t>(Helper::RegisterEndRoutine) || args.empty() || args[0].value == 0) return 0;
  end_routines_.push_back(reinterpret_cast<Routine>(args[0].value));
  return 1;
}

void Runtime::start_thread(Routine routine) {
  if (!routine) return;
  {
    // Counted before the thread exists; counted inside it, run() could see zero and return while
    // the thread was still starting.
    std::lock_guard lock(threads_mutex_);
    ++live_threads_;
  }
  backend_.program_thread_started();
  std::thread([this, routine] {
    routine(&context_, 0, 0, 0);
    backend_.program_thread_finished();
    // The notification is sent with the lock held, so run() cannot wake, return and have the
    // condition variable destroyed before notify_all is done with it.
    std::lock_guard lock(threads_mutex_);
    --live_threads_;
    threads_done_.notify_all();
  }).detach();
}

Unit Runtime::make_unit(const image::UnitRecord& r) {
  Unit u;
  u.id = r.id;
  u.kind = static_cast<image::UnitKind>(r.kind);
  u.rect = Rect{r.left, r.top, r.width, r.height};
  u.container = r.container;
  u.visible = r.visible();
  u.cursor = r.cursor == image::kCursorHand ? Cursor::Hand : Cursor::Arrow;
  for (const auto& b : r.events) u.handlers.push_back(Handler{b.event, program_.routines.at(b.handler)});

  switch (u.kind) {
    case image::UnitKind::Window:
      u.ground = kBlack;
      if (auto* w = kind_data<image::WindowData>(r)) {
        u.ground = w->ground();
        u.title = w->title;
      }
      break;
    case image::UnitKind::Label:
      if (auto* l = kind_data<image::LabelData>(r)) {
        u.text = l->caption;
        u.font = font_spec(l->font);
        u.align = l->alignment() == image::LabelData::kAlignCentre ? Align::Centre : Align::Left;
      }
      break;
    case image::UnitKind::TransparentLabel:
      u.ground = kNoColour;
      if (auto* t = kind_data<image::TransparentLabelData>(r)) {
        u.text = t->caption;
        u.font = font_spec(t->font);
        u.text_colour = t->caption_colour;
      }
      break;
    case image::UnitKind::EditBox: u.text_colour = kEditTextColour; break;
    case image::UnitKind::ShapeBox:
      u.ground = kNoColour;
      if (auto* s = kind_data<image::ShapeBoxData>(r)) {
        u.outline = s->outline();
        u.ground = s->ground();
      }
      break;
    case image::UnitKind::GraphicButton:
      if (auto* g = kind_data<image::GraphicButtonData>(r)) {
        for (size_t i = 0; i < g->slots.size(); ++i) {
          if (g->slots[i].empty()) continue;
          std::string_view key(reinterpret_cast<const char*>(g->slots[i].data()), g->slots[i].size());
          // Slots with identical PNG bytes share one loaded image. The key is a view of the bytes
          // in the unit table, not a copy, so the record must belong to program_ and outlive the
          // map.
          auto [it, fresh] = images_.try_emplace(key, 0);
          if (fresh) it->second = backend_.load_png(g->slots[i]);
          u.slots[i] = it->second;
        }
      }
      break;
    case image::UnitKind::Timer: break;
  }
  return u;
}

int32_t Runtime::load_window(uint32_t window) {
  // One window per program: a second call, or another id, gives 0. The tree stays set even if
  // opening the window fails, so a retry gives 0 too.
  if (tree_ || window != program_.units.window_id) return 0;
  std::vector<Unit> units;
  units.reserve(program_.units.units.size());
  for (const auto& r : program_.units.units) units.push_back(make_unit(r));
  tree_.emplace(std::move(units));
  for (auto& u : tree_->units())
    if (u.kind == image::UnitKind::Label || u.kind == image::UnitKind::TransparentLabel ||
        u.kind == image::UnitKind::EditBox)
      u.font_id = font_for(u.font);

  Unit& w = tree_->window();
  if (!backend_.open_window(w.title, w.rect, w.visible)) {
    // Nothing of the program could be seen or closed: it would run on unseen.
    const char* message = "Cannot run the program: its window cannot be opened";
    std::fprintf(stderr, "%s\n", message);
    backend_.show_error("Error", message);
    exit_program(kNoWindowExitCode);
    return 0;
  }
  // Set before the creation handler runs: with it false, destroy_window and tick_overlays would do
  // nothing when that handler reaches them.
  window_open_ = true;
  mark_all_dirty();
  raise(w, to_int(Event::WindowCreated));
  return 1;
}

FontId Runtime::font_for(const FontSpec& request) {
  for (const auto& [s, id] : fonts_)
    if (s == request) return id;
  FontId id = backend_.open_font(request);
  fonts_.emplace_back(request, id);
  return id;
}

void Runtime::mark_dirty(const Unit& u) {
  if (!tree_ || u.kind == image::UnitKind::Timer) return;
  // Compared by address, so the unit passed must be the tree's own and not a copy.
  if (&u == &tree_->window()) return mark_all_dirty();
  dirty_.add(intersect(tree_->absolute(u), tree_->clip(u)));
}

void Runtime::mark_all_dirty() {
  if (tree_) dirty_.add(tree_->client());
}

// Once the program has exited no handler is called; the end routines are called directly and so
// still run.
void Runtime::raise(Unit& u, int32_t event, int32_t w1, int32_t w2, int32_t w3) {
  if (exited_) return;
  if (Routine r = u.handler(event)) r(&context_, w1, w2, w3);
}

// The text is in place before the handler is raised, so the handler reads the new one. It is
// raised even when the text is the same as before.
void Runtime::set_content(Unit& u, std::string text) {
  u.text = std::move(text);
  mark_dirty(u);
  raise(u, to_int(Event::ContentChanged));
}

void Runtime::destroy_window() {
  // closing_ stops a second call, such as one from the WindowDestroyed handler itself, from
  // raising the event again. That handler may also end the program, which closes the window; the
  // exchange below then keeps it from being closed twice.
  if (!window_open_ || closing_.exchange(true)) return;
  raise(tree_->window(), to_int(Event::WindowDestroyed));
  if (window_open_.exchange(false)) backend_.close_window();
  backend_.wake();
}

// The earliest moment the loop must wake, on the monotonic clock, or -1 when nothing is due. With
// no overlay deadline and timers due at 500 and 1200, it is 500. A moment already past is returned
// as it is.
int64_t Runtime::next_deadline() const {
  int64_t next = overlay_deadline_;
  for (const auto& u : tree_->units())
    if (u.kind == image::UnitKind::Timer && u.interval > 0 && (next < 0 || u.deadline < next)) next = u.deadline;
  if (broker_) {
    const int64_t state_due = backend_.monotonic_ms() + broker_->ms_until_keep_alive();
    if (next < 0 || state_due < next) next = state_due;
  }
  return next;
}

// Each due timer ticks once. A tick that comes late (a slow handler, a busy
// system) is not made up for: the next one is a whole interval after the
// handler returned, so ticks never pile up; on time, the phase is kept.
void Runtime::fire_due_timers() {
  const int64_t now = backend_.monotonic_ms();
  std::vector<Unit*> due;
  for (auto& u : tree_->units())
    if (u.kind == image::UnitKind::Timer && u.interval > 0 && u.deadline <= now) due.push_back(&u);
  // Earlier deadlines tick first; the stable sort keeps units with equal deadlines in tree order.
  std::stable_sort(due.begin(), due.end(), [](const Unit* a, const Unit* b) { return a->deadline < b->deadline; });
  for (Unit* t : due) {
    if (!window_open_ || exited_) return;
    // The list was made before any handler ran, and an earlier handler may since have stopped this
    // timer or moved its deadline.
    if (t->interval <= 0 || t->deadline > now) continue;
    const uint32_t epoch = t->timer_epoch;
    const int64_t due_at = t->deadline;
    raise(*t, to_int(Event::TimerElapsed));
    // A changed epoch means the timer was set anew during its own handler, so the deadline it now
    // has is kept.
    if (t->timer_epoch != epoch || t->interval <= 0) continue;
    const int64_t after = backend_.monotonic_ms();
    const int64_t next = due_at + t->interval;
    // With an interval of 100 and a tick due at 1000, a handler back at 1030 gives 1100. One back
    // at 1250 gives 1350, and the ticks missed between are dropped.
    t->deadline = next > after ? next : after + t->interval;
  }
}

// A native menu or a message box must not stop the clock: the program's
// timers tick and the window is drawn while it is open.
int64_t Runtime::modal_turn() {
  if (!window_open_ || exited_) return -1;
  // Commands and timers come before publish_room, so the pages get what they changed, and
  // tick_overlays comes before paint_frame, so its marks are drawn in this turn.
  serve_remote();
  fire_due_timers();
  publish_room();
  tick_overlays();
  paint_frame();
  return window_open_ && !exited_ ? next_deadline() : -1;
}

void Runtime::run_message_loop() {
  loop_thread_ = std::this_thread::get_id();
  backend_.set_modal_turn([this] { return modal_turn(); });
  while (window_open_ && !exited_) {
    // Also sets overlay_deadline_, which next_deadline reads for the wait below.
    tick_overlays();
    paint_frame();
    InputEvent ev;
    // After the first event the rest of the queue is emptied without waiting, so a burst of input
    // costs one drawing.
    if (backend_.wait_event(ev, next_deadline())) {
      handle_input(ev);
      while (window_open_ && !exited_ && backend_.wait_event(ev, 0)) handle_input(ev);
    }
    // Checked again before each step, since input, a remote command or a timer may have closed the
    // window or ended the program.
    if (window_open_ && !exited_) serve_remote();
    if (window_open_ && !exited_) fire_due_timers();
    publish_room();
  }
  backend_.set_modal_turn({});
  // Still open here when another thread ended the program: exit_program leaves the closing to this
  // thread.
  if (window_open_.exchange(false)) backend_.close_window();
}

int run_image(Backend& backend, std::span<const uint8_t> image, const RoutineResolver& resolver, ExitHook exit_hook,
              RunOptions options) {
  auto program = load_program(image, resolver, backend);
  // No Runtime exists yet, so the exit hook is not called on this path; the caller learns of the
  // failure from the exit code.
  if (!program) {
    std::string message = "Cannot run the program: " + program.error().message;
    std::fprintf(stderr, "%s\n", message.c_str());
    backend.show_error("Error", message);
    return kLoadFailedExitCode;
  }
  Runtime runtime(backend, std::move(program.value()), std::move(exit_hook), std::move(options));
  return runtime.run();
}

}  // namespace runtime
