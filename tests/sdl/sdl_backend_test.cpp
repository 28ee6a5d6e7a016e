#include "runtime/sdl_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "xvfb_server.h"

namespace runtime {
namespace {

using Clock = std::chrono::steady_clock;

// A mono 16-bit 44.1 kHz RIFF WAVE of a 440 Hz tone lasting ms.
std::vector<uint8_t> make_wav(int ms) {
  const uint32_t rate = 44100, samples = rate * static_cast<uint32_t>(ms) / 1000, data_bytes = samples * 2;
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF"), u32(36 + data_bytes), tag("WAVE");
  tag("fmt "), u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  tag("data"), u32(data_bytes);
  for (uint32_t i = 0; i < samples; ++i)
    u16(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * i / rate))));
  return out;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class SdlBackendOnXvfb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::XvfbServer("1920x1080x24");
    setenv("DISPLAY", server->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audio_file().c_str(), 1);
    // What the backend keeps for later starts stays with the test.
    setenv("XDG_CACHE_HOME", (std::filesystem::path(::testing::TempDir()) / "qhsy-sdl-cache").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server;
    std::filesystem::remove(audio_file());
  }
  static std::string audio_file() {
    return ::testing::TempDir() + "sdl_backend_test_" + std::to_string(getpid()) + ".raw";
  }

  void SetUp() override {
    if (server->display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  }

  // The screen's colour at (x, y) as "#RRGGBB", read back from the X server.
  static std::string screen_colour(int x, int y) {
    const std::string txt = run("import -display " + server->display() + " -window root -crop 1x1+" +
                                std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
    const size_t hash = txt.rfind('#');  // after the header line
    return hash == std::string::npos ? txt : txt.substr(hash, 7);
  }

  static void xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args;
  }

  // The events that arrive until one of type last does, or 5 s pass.
  static std::vector<InputEvent> events_until(Backend& b, InputType last) {
    std::vector<InputEvent> got;
    const int64_t deadline = b.monotonic_ms() + 5000;
    InputEvent e;
    while (b.wait_event(e, deadline)) {
      got.push_back(e);
      if (e.type == last) break;
    }
    return got;
  }

  // A window appears with its first frame; this one is black.
  static void first_frame(Backend& b, Size size) {
    b.begin_frame().fill(Rect{0, 0, size.w, size.h}, 0x000000);
    const Rect all[] = {{0, 0, size.w, size.h}};
    b.end_frame(all);
    events_until(b, InputType::Exposed);
  }

  // "X,Y WxH" of the visible window named name, or "" while there is none.
  static std::string visible_geometry(const std::string& name) {
    const std::string id = run("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null | head -1");
    if (id.empty()) return "";
    const std::string shell = run("xdotool getwindowgeometry --shell " + id);
    auto value = [&](const std::string& key) {
      const size_t at = shell.find(key + "=");
      return at == std::string::npos ? std::string()
                                     : shell.substr(at + key.size() + 1, shell.find('\n', at) - at - key.size() - 1);
    };
    return value("X") + "," + value("Y") + " " + value("WIDTH") + "x" + value("HEIGHT");
  }

  static std::vector<InputEvent> only(const std::vector<InputEvent>& events, std::initializer_list<InputType> types) {
    std::vector<InputEvent> out;
    for (const InputEvent& e : events)
      if (std::find(types.begin(), types.end(), e.type) != types.end()) out.push_back(e);
    return out;
  }

  static inline test::XvfbServer* server = nullptr;
};

MATCHER_P3(IsInput, type, x, y, "") { return arg.type == type && arg.x == x && arg.y == y; }

TEST_F(SdlBackendOnXvfb, WindowFillsTheScreenPresentsFramesAndReportsClicks) {
  auto backend = make_sdl_backend();
  const Size screen = backend->screen_size();
  ASSERT_EQ(screen, (Size{1920, 1080}));
  ASSERT_TRUE(backend->open_window("\xB5\xB9\xBC\xC6\xCA\xB1", Rect{0, 0, screen.w, screen.h}, true));
  first_frame(*backend, screen);

  Canvas& canvas = backend->begin_frame();
  canvas.fill(Rect{0, 0, screen.w, screen.h}, 0x000000);
  canvas.fill(Rect{1000, 500, 20, 10}, 0x0000FF);
  const Rect whole[] = {{0, 0, screen.w, screen.h}};
  backend->end_frame(whole);
  EXPECT_EQ(screen_colour(1005, 505), "#FF0000");

  // Only the dirty rect is shown: paint two places, present one.
  backend->begin_frame().fill(Rect{0, 0, 10, 10}, 0x00FF00);
  backend->begin_frame().fill(Rect{100, 0, 10, 10}, 0x00FF00);
  const Rect one[] = {{0, 0, 10, 10}};
  backend->end_frame(one);
  EXPECT_EQ(screen_colour(5, 5), "#00FF00");
  EXPECT_EQ(screen_colour(105, 5), "#000000");

  xdotool("mousemove 100 200 click 1");
  const auto clicks = only(events_until(*backend, InputType::MouseUp), {InputType::MouseDown, InputType::MouseUp});
  EXPECT_THAT(clicks,
              ::testing::ElementsAre(IsInput(InputType::MouseDown, 100, 200), IsInput(InputType::MouseUp, 100, 200)));

  xdotool("mousemove 300 400 click --repeat 2 --delay 80 1");
  const auto twice = events_until(*backend, InputType::DoubleClick);
  ASSERT_FALSE(twice.empty());
  EXPECT_THAT(twice.back(), IsInput(InputType::DoubleClick, 300, 400));

  xdotool("type 12");
  xdotool("key BackSpace");
  backend->set_cursor(Cursor::Hand);
  const auto typed =
      only(events_until(*backend, InputType::KeyBackspace), {InputType::TextInput, InputType::KeyBackspace});
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_EQ(typed[0].text + typed[1].text, "12");
  EXPECT_EQ(typed[2].type, InputType::KeyBackspace);

  std::thread([&] { backend->wake(); }).join();
  EXPECT_EQ(events_until(*backend, InputType::Wake).back().type, InputType::Wake);
}

// A handler that places the window property by property shows it once, where
// it ends up, with its first frame.
TEST_F(SdlBackendOnXvfb, WindowAppearsWithItsFirstFrameWhereItWasPlaced) {
  auto backend = make_sdl_backend();
  ASSERT_TRUE(backend->open_window("placed", Rect{50, 50, 300, 200}, true));
  backend->set_window_rect(Rect{50, 50, 640, 200});
  backend->set_window_rect(Rect{50, 50, 640, 480});
  backend->set_window_rect(Rect{50, 10, 640, 480});
  backend->set_window_rect(Rect{20, 10, 640, 480});
  InputEvent e;
  while (backend->wait_event(e, backend->monotonic_ms() + 300)) {
  }
  EXPECT_EQ(visible_geometry("placed"), "");

  first_frame(*backend, Size{640, 480});
  EXPECT_EQ(visible_geometry("placed"), "20,10 640x480");
}

TEST_F(SdlBackendOnXvfb, DragAnywhereMovesTheWindowInsteadOfClicking) {
  auto backend = make_sdl_backend();
  ASSERT_TRUE(backend->open_window("drag", Rect{100, 100, 400, 300}, true));
  first_frame(*backend, Size{400, 300});
  backend->set_drag_anywhere(true);

  xdotool("mousemove 200 200 mousedown 1 sleep 0.1 mousemove 260 230 sleep 0.1 mouseup 1");
  const auto events = only(events_until(*backend, InputType::WindowMoved),
                           {InputType::MouseDown, InputType::MouseUp, InputType::WindowMoved});
  EXPECT_THAT(events,
              ::testing::ElementsAre(IsInput(InputType::MouseDown, 100, 100), IsInput(InputType::MouseUp, -1, -1),
                                     IsInput(InputType::WindowMoved, 160, 130)));

  backend->set_window_rect(Rect{0, 0, 200, 100});
  const auto moved = events_until(*backend, InputType::Exposed);
  Canvas& canvas = backend->begin_frame();
  canvas.fill(Rect{0, 0, 200, 100}, 0xFFFFFF);
  const Rect all[] = {{0, 0, 200, 100}};
  backend->end_frame(all);
  EXPECT_EQ(screen_colour(199, 99), "#FFFFFF");
  EXPECT_EQ(screen_colour(201, 50), "#000000");
}

TEST_F(SdlBackendOnXvfb, ClipsPlayToTheirEndMixAndStop) {
  auto backend = make_sdl_backend();
  const std::vector<uint8_t> clip = make_wav(500);

  auto t0 = Clock::now();
  backend->play_wav(clip);
  const auto once = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GT(once, 0.4);
  EXPECT_LT(once, 1.5);

  // Two at once mix: together they take about as long as one.
  t0 = Clock::now();
  std::thread other([&] { backend->play_wav(clip); });
  backend->play_wav(clip);
  other.join();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), once + 0.3);

  // A stop ends a long clip and the sleeps beside it at once, and every later play.
  const std::vector<uint8_t> long_clip = make_wav(5000);
  t0 = Clock::now();
  std::thread playing([&] { backend->play_wav(long_clip); });
  std::thread sleeping([&] { backend->sleep_ms(5000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  backend->stop_sound();
  playing.join();
  sleeping.join();
  backend->play_wav(long_clip);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.5);

  backend.reset();  // closes the device, so the file is complete
  std::ifstream raw(audio_file(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), 44100u * 4 / 2);  // at least half a second of 16-bit stereo
  EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; }));
}

// Some seconds after the last clip the audio device is closed (the disk
// driver's file with it); the next clip opens it again and plays whole.
TEST_F(SdlBackendOnXvfb, TheDeviceIsLetGoWhenTheClipsAreOverAndComesBackForTheNext) {
  auto backend = make_sdl_backend();
  const std::vector<uint8_t> clip = make_wav(500);
  auto device_open = [] {
    const std::filesystem::path file = std::filesystem::canonical(audio_file());
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
      if (std::filesystem::read_symlink(fd.path(), error) == file) return true;
    return false;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto t0 = Clock::now();
    backend->play_wav(clip);
    EXPECT_GT(std::chrono::duration<double>(Clock::now() - t0).count(), 0.4);
    EXPECT_TRUE(device_open());
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (device_open() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(device_open());
  }
}

// A program frees a clip's block and a new clip of the same length lands at
// the same address: the new clip is heard, not the one decoded before.
TEST_F(SdlBackendOnXvfb, ANewClipAtAFreedClipsAddressIsPlayedAsItself) {
  auto backend = make_sdl_backend();
  std::vector<uint8_t> block = make_wav(200);
  const std::vector<uint8_t> tone = block;
  std::fill(block.begin() + 44, block.end(), 0);  // the same header, silence
  backend->play_wav(block);
  std::copy(tone.begin(), tone.end(), block.begin());
  backend->play_wav(block);

  backend.reset();  // closes the device, so the file is complete
  std::ifstream raw(audio_file(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; }));
}

// The end signals reach the loop as the close button would: one close
// request each, and the process goes on until the program ends itself.
TEST_F(SdlBackendOnXvfb, EndSignalsBecomeCloseRequests) {
  auto backend = make_sdl_backend();
  ASSERT_TRUE(backend->open_window("signals", Rect{0, 0, 200, 100}, true));
  first_frame(*backend, Size{200, 100});
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(s);
    ASSERT_EQ(kill(getpid(), s), 0);
    EXPECT_EQ(events_until(*backend, InputType::CloseRequest).back().type, InputType::CloseRequest);
  }
}

}  // namespace
}  // namespace runtime
