// A countdown's display through the SDL backend, the way the runtime draws
// it: a full-screen window, "HH:MM:SS" in large digits redrawn when a second
// passes, "mmm" beside it redrawn every 50 ms, each frame presenting only the
// rectangles it changed. Runs for --seconds and prints what it did on stderr.
//
//   sdl_cpu_probe [--seconds S] [--face FAMILY]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/sdl_backend.h"

namespace {

constexpr int64_t kTickMs = 50;
constexpr runtime::Colour kBlack = 0x000000, kWhite = 0xFFFFFF;

struct Options {
  double seconds = 60;
  std::string face = "DejaVu Sans Mono";
};

// Options come in name and value pairs, so the index moves by two; an unknown name in a pair
// returns false, and main then prints the usage and exits with 2.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds"))
      o.seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--face"))
      o.face = argv[i + 1];
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--face FAMILY]\n", argv[0]);
    return 2;
  }
  auto backend = runtime::make_sdl_backend();
  // Taken before the window and fonts are opened, so both first_frame_ms and the --seconds limit
  // include that setup.
  const int64_t start = backend->monotonic_ms();
  const runtime::Size screen = backend->screen_size();
  if (!backend->open_window("sdl_cpu_probe", runtime::Rect{0, 0, screen.w, screen.h}, true)) return 1;

  const runtime::FontId digits = backend->open_font(runtime::FontSpec{o.face, 100, 700});
  const runtime::FontId small = backend->open_font(runtime::FontSpec{o.face, 60, 700});
  const runtime::Rect whole{0, 0, screen.w, screen.h};
  // The two boxes must not overlap, as each is cleared and redrawn without the other. On a 1920 x
  // 1080 screen hms spans x 440 to 1240 and y 460 to 620; ms starts 20 further right at 1260 and
  // ends at the same bottom, 532 + 88 = 620.
  const runtime::Rect hms{screen.w / 2 - 520, screen.h / 2 - 80, 800, 160};
  const runtime::Rect ms{hms.x + hms.w + 20, hms.y + 72, 179, 88};

  const int64_t total_ms = static_cast<int64_t>(o.seconds * 1000);
  const int64_t countdown_ms = 3600 * 1000;
  bool redraw_all = true, closing = false;
  // -1 means no frame yet, and is printed as such if the run ends before the first one.
  long frames = 0, first_frame_ms = -1;
  std::string last_hms;
  for (int64_t next = start;;) {
    const int64_t now = backend->monotonic_ms();
    if (closing || now - start >= total_ms) break;
    if (now >= next) {
      const int64_t left = countdown_ms - (now - start);
      char hms_text[16], ms_text[8];
      // At 1250 ms into the run, left is 3598750, which gives "00:59:58" here and "750" below.
      std::snprintf(hms_text, sizeof hms_text, "%02d:%02d:%02d", static_cast<int>(left / 3600000),
                    static_cast<int>(left / 60000 % 60), static_cast<int>(left / 1000 % 60));
      std::snprintf(ms_text, sizeof ms_text, "%03d", static_cast<int>(left % 1000));

      runtime::Canvas& canvas = backend->begin_frame();
      // Two entries are enough: a full redraw lists whole alone, any other frame lists ms and, if
      // its text changed, hms.
      runtime::Rect dirty[2];
      int n = 0;
      if (redraw_all) {
        canvas.fill(whole, kBlack);
        dirty[n++] = whole;
      }
      // A full redraw has just painted over the digits, so they are drawn again even if the text
      // is the same.
      if (redraw_all || last_hms != hms_text) {
        canvas.fill(hms, kBlack);
        canvas.text(digits, hms_text, hms, runtime::Align::Centre, kWhite);
        if (!redraw_all) dirty[n++] = hms;
        last_hms = hms_text;
      }
      canvas.fill(ms, kBlack);
      canvas.text(small, ms_text, ms, runtime::Align::Centre, kWhite);
      if (!redraw_all) dirty[n++] = ms;
      backend->end_frame(std::span<const runtime::Rect>(dirty, static_cast<size_t>(n)));
      redraw_all = false;
      if (first_frame_ms < 0) first_frame_ms = static_cast<long>(backend->monotonic_ms() - start);
      ++frames;
      // Stepping from the due time, not from now, keeps small delays from adding up: a frame due
      // at 100 and drawn at 103 is followed by 150, but one drawn at 160 by 210.
      next += kTickMs;
      if (next <= now) next = now + kTickMs;  // fell behind: skip, don't burst
    }
    runtime::InputEvent e;
    // An Exposed event is remembered until the next tick draws everything; the OR keeps a later
    // event from clearing it. closing needs no OR, since the loop stops once it is set.
    while (!closing && backend->wait_event(e, next)) {
      redraw_all = redraw_all || e.type == runtime::InputType::Exposed;
      closing = e.type == runtime::InputType::CloseRequest;
    }
  }
  std::fprintf(stderr, "first_frame_ms=%ld frames=%ld\n", first_frame_ms, frames);
  return 0;
}
