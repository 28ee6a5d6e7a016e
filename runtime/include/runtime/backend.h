// The one interface between the runtime core and a platform, in three parts
// a reader can hold in mind: the window and its displays, sound, and the
// system's other services. The core owns the unit tree, stacking,
// hit-testing, events and how each kind is drawn; a backend supplies only
// primitives.
#pragma once

#include "runtime/sound_output.h"
#include "runtime/system_services.h"
#include "runtime/window_system.h"

namespace runtime {

class Backend : public WindowSystem, public SoundOutput, public SystemServices {};

}  // namespace runtime
