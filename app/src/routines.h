// The application's routines, each a runtime::Routine exported under the name
// of its directory record (app/routine_names.h).
#pragma once

#include <cstdint>

#include "runtime/services.h"

// Exported from the executable: the runtime binds routines by name (dlsym on
// the main program, GetProcAddress on the executable module).
#ifdef _WIN32
#define QHSY_EXPORT __declspec(dllexport)
#else
#define QHSY_EXPORT __attribute__((visibility("default")))
#endif

#define QHSY_ROUTINE_DECL(name) \
  extern "C" QHSY_EXPORT int32_t name(const runtime::RoutineContext*, int32_t, int32_t, int32_t)

// Start-up and layout.
QHSY_ROUTINE_DECL(qhsy_entry);
QHSY_ROUTINE_DECL(qhsy_global_init);
QHSY_ROUTINE_DECL(qhsy_global_cleanup);
QHSY_ROUTINE_DECL(qhsy_start);
QHSY_ROUTINE_DECL(qhsy_start_callee);
QHSY_ROUTINE_DECL(qhsy_created);
QHSY_ROUTINE_DECL(qhsy_destroyed);
QHSY_ROUTINE_DECL(qhsy_moved);
// Countdown engine.
QHSY_ROUTINE_DECL(qhsy_start_action);
QHSY_ROUTINE_DECL(qhsy_tick);
QHSY_ROUTINE_DECL(qhsy_stop_action);
// Keypad.
QHSY_ROUTINE_DECL(qhsy_select_hours);
QHSY_ROUTINE_DECL(qhsy_select_minutes);
QHSY_ROUTINE_DECL(qhsy_select_seconds);
QHSY_ROUTINE_DECL(qhsy_click_millis);
QHSY_ROUTINE_DECL(qhsy_key_1);
QHSY_ROUTINE_DECL(qhsy_key_2);
QHSY_ROUTINE_DECL(qhsy_key_3);
QHSY_ROUTINE_DECL(qhsy_key_4);
QHSY_ROUTINE_DECL(qhsy_key_5);
QHSY_ROUTINE_DECL(qhsy_key_6);
QHSY_ROUTINE_DECL(qhsy_key_7);
QHSY_ROUTINE_DECL(qhsy_key_8);
QHSY_ROUTINE_DECL(qhsy_key_9);
QHSY_ROUTINE_DECL(qhsy_key_0);
// Alarm.
QHSY_ROUTINE_DECL(qhsy_play_alarm);
// Window controls.
QHSY_ROUTINE_DECL(qhsy_minimise);
QHSY_ROUTINE_DECL(qhsy_close);
QHSY_ROUTINE_DECL(qhsy_switch_window_mode);
// Stop lock.
QHSY_ROUTINE_DECL(qhsy_lock);
QHSY_ROUTINE_DECL(qhsy_unlock_check);

#undef QHSY_ROUTINE_DECL
#undef QHSY_EXPORT

// Defines a routine declared above.
#define QHSY_ROUTINE_DEF(name) \
  int32_t name([[maybe_unused]] const runtime::RoutineContext* ctx, int32_t, int32_t, int32_t)
