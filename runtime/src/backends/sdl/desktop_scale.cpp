#include "desktop_scale.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace runtime::sdl {
namespace {

constexpr double kDotsPerInchAtOne = 96;
// Beyond any display: a value past this is a typing error, not a request.
constexpr double kLargestScale = 8;
constexpr std::string_view kDpiResource = "Xft.dpi";

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r";
  const size_t from = s.find_first_not_of(kBlank);
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(kBlank) - from + 1);
}

// The whole of text as a number, or nothing.
template <class Number>
std::optional<Number> number(std::string_view text) {
  text = trim(text);
  Number n{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

bool in_range(double scale) { return std::isfinite(scale) && scale > 0 && scale <= kLargestScale; }

// The last value of Xft.dpi among the "name:\tvalue" lines of the string.
std::optional<double> xft_dpi(std::string_view resources) {
  std::optional<double> dpi;
  while (!resources.empty()) {
    const size_t end = resources.find('\n');
    const std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && trim(line.substr(0, colon)) == kDpiResource)
      dpi = number<double>(line.substr(colon + 1));
  }
  return dpi;
}

// The resource manager string of the display DISPLAY names, on a connection
// of our own: SDL may not have one yet, and a connection's copy is only
// what the string was when it opened. libX11 is the one SDL loads for
// itself; it stays loaded for SDL.
std::string x_resources() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return {};
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!x11) return {};
  auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
  auto resource_string = reinterpret_cast<decltype(&XResourceManagerString)>(dlsym(x11, "XResourceManagerString"));
  auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
  std::string out;
  if (open_display && resource_string && close_display)
    if (Display* display = open_display(name)) {
      if (const char* s = resource_string(display)) out = s;
      close_display(display);
    }
  dlclose(x11);
  return out;
}

}  // namespace

// Only whole scales: a fractional one (GNOME's large text at 120 dpi, or a
// measured 101 dpi) would lay the screen out for a size no display has and
// resample every picture. Such a desktop gets 1:1; the scale setting can ask
// for a fraction.
double desktop_scale_from(std::string_view gdk_scale, std::string_view x_resources) {
  if (const auto whole = number<int>(gdk_scale); whole && in_range(*whole)) return *whole;
  if (const auto dpi = xft_dpi(x_resources); dpi && in_range(*dpi / kDotsPerInchAtOne)) {
    const double scale = *dpi / kDotsPerInchAtOne;
    if (scale == std::floor(scale)) return std::max(scale, 1.0);
  }
  return 1;
}

double desktop_scale() {
  const char* gdk_scale = std::getenv("GDK_SCALE");
  return desktop_scale_from(gdk_scale ? gdk_scale : "", x_resources());
}

}  // namespace runtime::sdl
