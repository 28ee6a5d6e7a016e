#include "desktop_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "xvfb_server.h"

// Last: Xlib's macros (None, Bool) would break the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace runtime::sdl {
namespace {

TEST(DesktopScale, WholeGdkScaleFirstThenWholeXftDpiElseOne) {
  struct Case {
    const char* gdk_scale;
    const char* resources;
    double scale;
  };
  const Case cases[] = {
      {"", "", 1},
      {"", "Xft.dpi:\t192\n", 2},
      {"", "Xft.dpi:\t288", 3},  // the last line need not end
      // Fractions of 96 are large text or a measured density, not a scale.
      {"", "Xft.dpi:\t144\n", 1},
      {"", "Xft.dpi:\t120\n", 1},
      {"", "Xft.dpi:\t101\n", 1},
      {"", "Xft.dpi:\t191.9\n", 1},
      {"", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
      {"", "Xft.dpi:\t96\nXft.dpi:\t192\n", 2},  // the later line wins, as in xrdb
      {"", "  Xft.dpi :  192.0 \r\n", 2},
      {"", "Xft.dpi:\t72\n", 1},  // asks for small text: the screen does not shrink
      {"", "Xft.dpi:\tlarge\n", 1},
      {"", "Xft.dpi:\t192x\n", 1},
      {"", "Xft.dpi:\t-192\n", 1},
      {"", "Xft.dpi:\t1e9\n", 1},
      {"", "Xft.dpi:\tnan\n", 1},
      {"", "Xft.dpi:\n", 1},
      {"", "Xft.dpix:\t192\nMyXft.dpi:\t192\n", 1},
      {"", "Xft.dpi\t192\n", 1},  // no colon
      {"", "\n\n::\n", 1},
      {"2", "", 2},
      {"2", "Xft.dpi:\t144\n", 2},  // GDK_SCALE first
      {" 3 ", "", 3},
      {"1", "Xft.dpi:\t192\n", 1},
      {"1.5", "Xft.dpi:\t192\n", 2},  // GDK_SCALE is whole; otherwise not used
      {"1.5", "Xft.dpi:\t144\n", 1},
      {"0", "Xft.dpi:\t192\n", 2},
      {"-2", "", 1},
      {"99", "", 1},
      {"two", "", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(desktop_scale_from(c.gdk_scale, c.resources), c.scale)
        << "GDK_SCALE=\"" << c.gdk_scale << "\" resources \"" << c.resources << "\"";
}

// An environment variable set for a scope, then as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DesktopScale, ReadsTheResourcesTheXServerHasNow) {
  test::XvfbServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  const ScopedVariable display("DISPLAY", server.display().c_str());
  const ScopedVariable gdk_scale("GDK_SCALE", nullptr);
  EXPECT_EQ(desktop_scale(), 1);  // a server without resources

  // As xrdb sets them: the resource manager string is the root window's property.
  Display* x = XOpenDisplay(server.display().c_str());
  ASSERT_NE(x, nullptr);
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t192\n";
  XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(x, False);
  EXPECT_EQ(desktop_scale(), 2);
  {
    const ScopedVariable asked("GDK_SCALE", "3");
    EXPECT_EQ(desktop_scale(), 3);
  }
  XDeleteProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER);
  XSync(x, False);
  EXPECT_EQ(desktop_scale(), 1);
  XCloseDisplay(x);

  const ScopedVariable nowhere("DISPLAY", ":999");
  EXPECT_EQ(desktop_scale(), 1);
}

}  // namespace
}  // namespace runtime::sdl
