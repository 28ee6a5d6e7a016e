#include "display_watch.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace runtime::sdl {
namespace {

std::atomic<bool> g_lost{false};
DisplayLostHook g_hook = nullptr;
void* g_hook_data = nullptr;
std::thread::id g_window_thread;

// Xlib's own line ("X connection to :1 broken") would come before ours.
int quiet_io_error(Display*) { return 0; }

// Called where Xlib would exit(1), once it has given up on the connection.
void connection_lost(Display*, void*) {
  // Another thread (one posting an event) found it first: the window's
  // thread will too, at its next X call, and ends the process from there.
  if (std::this_thread::get_id() != g_window_thread)
    for (;;) pause();
  if (!g_lost.exchange(true) && g_hook) g_hook(g_hook_data);
}

}  // namespace

void watch_display(SDL_Window* window, DisplayLostHook lost, void* data) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // SDL loaded libX11 for itself; the handle only finds what is loaded.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  auto set_handler = reinterpret_cast<decltype(&XSetIOErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
  // libX11 1.7 and later: without it Xlib still exits with 1 on a lost display.
  auto set_exit = reinterpret_cast<decltype(&XSetIOErrorExitHandler)>(dlsym(x11, "XSetIOErrorExitHandler"));
  if (set_handler && set_exit) {
    g_lost = false;
    g_hook = lost;
    g_hook_data = data;
    g_window_thread = std::this_thread::get_id();
    set_handler(quiet_io_error);
    set_exit(info.info.x11.display, connection_lost, nullptr);
  }
  dlclose(x11);
}

bool invisible_fallback() {
  static constexpr const char* kInvisible[] = {"offscreen", "dummy"};
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (!driver || (asked && *asked)) return false;
  return std::any_of(std::begin(kInvisible), std::end(kInvisible),
                     [&](const char* name) { return std::strcmp(driver, name) == 0; });
}

bool display_lost() { return g_lost.load(); }

std::string display_name() {
  const char* name = std::getenv("DISPLAY");
  return name ? name : "";
}

}  // namespace runtime::sdl
