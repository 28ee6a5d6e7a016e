// The scale a Linux desktop asks applications to draw at: what GTK follows
// (GDK_SCALE) and what Xft and Qt follow (the Xft.dpi resource, 96 being 1).
#pragma once

#include <string_view>

namespace runtime::sdl {

// From the environment and the X server's resources, read now; 1 where the
// desktop asks for nothing.
double desktop_scale();

// The same from GDK_SCALE's value ("" when unset) and the resource manager
// string of the X display ("" when none): GDK_SCALE when it is a whole
// number in range, else Xft.dpi / 96 when that is a whole number in range,
// else 1.
// Never below 1: a desktop asking for small text does not shrink the screen.
double desktop_scale_from(std::string_view gdk_scale, std::string_view x_resources);

}  // namespace runtime::sdl
