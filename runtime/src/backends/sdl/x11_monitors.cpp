/*
 * Reads the monitor layout through RandR on SDL's own X connection and switches a window's full
 * screen state. A successful watch() stores the display, root window and event base that read()
 * and changed() work with; without a display those two give an empty list and false.
 * set_full_screen_state needs no watch.
 */
#include "x11_monitors.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace runtime::sdl {

namespace {

Display* xlib(void* display) { return static_cast<Display*>(display); }

// SDL checks the version in info against its own, so it must be filled in before the call. False
// for a null window or one not on X11.
bool x11_info(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool X11Monitors::watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!x11_info(window, info)) return false;
  // The version is compared as one number: 1.4 gives 104 and is refused, 1.5 gives 105 and passes.
  int error_base = 0, major = 0, minor = 0;
  Display* d = info.info.x11.display;
  // Monitors came with RandR 1.5.
  if (!XRRQueryExtension(d, &event_base_, &error_base) || !XRRQueryVersion(d, &major, &minor) ||
      major * 100 + minor < 105)
    return false;
  display_ = d;
  root_ = DefaultRootWindow(d);
  XRRSelectInput(d, root_, RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
  // SDL leaves these events off by default; without this the X events selected above would not
  // arrive as messages for changed().
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
}

std::vector<presentation::Display> X11Monitors::read() const {
  std::vector<presentation::Display> out;
  if (!display_) return out;
  int n = 0;
  Display* d = xlib(display_);
  XRRMonitorInfo* monitors = XRRGetMonitors(d, root_, True, &n);
  for (int i = 0; i < n; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    char* name = XGetAtomName(d, m.name);
    out.push_back({name ? name : "", Rect{m.x, m.y, m.width, m.height}, m.primary != 0});
    if (name) XFree(name);
  }
  if (monitors) XRRFreeMonitors(monitors);
  // A server with no primary output set: the first monitor is taken as it.
  bool primary = false;
  for (const auto& m : out) primary = primary || m.primary;
  if (!primary && !out.empty()) out.front().primary = true;
  return out;
}

bool X11Monitors::changed(const SDL_SysWMmsg& message) const {
  if (!display_ || message.subsystem != SDL_SYSWM_X11) return false;
  const int type = message.msg.x11.event.type;
  // Output and CRTC changes both come as RRNotify, told apart by a subtype, so two types cover the
  // three masks selected in watch().
  return type == event_base_ + RRScreenChangeNotify || type == event_base_ + RRNotify;
}

void set_full_screen_state(SDL_Window* window, bool on) {
  SDL_SysWMinfo info;
  if (!x11_info(window, info)) {
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  Display* d = info.info.x11.display;
  const Window w = info.info.x11.window;
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) {
    // A mapped window asks the window manager (EWMH: 1 add, 0 remove;
    // the source is a normal application).
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(full);
    e.xclient.data.l[3] = 1;
    // Sent to the root window with these masks, the message reaches the window manager, which
    // listens there.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  } else if (on) {
    // One not yet mapped carries the state, read when it is mapped.
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<unsigned char*>(&full), 1);
  } else {
    // Every state but full screen kept.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      // Xlib returns format 32 items as longs, the size of an Atom, whatever the platform.
      // Compacting in place works because kept never passes i: {A, full, B} becomes {A, B} with
      // kept at 2.
      auto* atoms = reinterpret_cast<Atom*>(data);
      unsigned long kept = 0;
      for (unsigned long i = 0; i < count; ++i)
        if (atoms[i] != full) atoms[kept++] = atoms[i];
      XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, data, static_cast<int>(kept));
    }
    if (data) XFree(data);
  }
  // Requests may otherwise sit in Xlib's buffer until some later call sends them.
  XFlush(d);
}

}  // namespace runtime::sdl
