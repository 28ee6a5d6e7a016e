// Exported symbol names of the application's routines: the records of the
// image's routine directory. Each names an extern "C" runtime::Routine of
// app_routines; the runtime binds them by these names.
#pragma once

namespace app::routine {

// Each string must match its function's name letter for letter, since binding goes by text and the
// compiler cannot check it. The event table in window_definition.cpp uses 25 of the 31 names; the
// six without a window event are the entry, global init and cleanup, start, start callee and play
// alarm routines.
inline constexpr const char* kEntry = "qhsy_entry";
inline constexpr const char* kGlobalInit = "qhsy_global_init";
inline constexpr const char* kGlobalCleanup = "qhsy_global_cleanup";
// Not the start button's routine: a click on that button is bound to kStartAction.
inline constexpr const char* kStart = "qhsy_start";
inline constexpr const char* kStartCallee = "qhsy_start_callee";
inline constexpr const char* kCreated = "qhsy_created";
inline constexpr const char* kDestroyed = "qhsy_destroyed";
inline constexpr const char* kMoved = "qhsy_moved";
inline constexpr const char* kStartAction = "qhsy_start_action";
// Bound to 时钟0 alone; the other two timers have no event row.
inline constexpr const char* kTick = "qhsy_tick";
inline constexpr const char* kStopAction = "qhsy_stop_action";
inline constexpr const char* kSelectHours = "qhsy_select_hours";
inline constexpr const char* kSelectMinutes = "qhsy_select_minutes";
inline constexpr const char* kSelectSeconds = "qhsy_select_seconds";
// Bound, like the three select routines, to the left button going down, not to a Click event.
inline constexpr const char* kClickMillis = "qhsy_click_millis";
inline constexpr const char* kKey1 = "qhsy_key_1";
inline constexpr const char* kKey2 = "qhsy_key_2";
inline constexpr const char* kKey3 = "qhsy_key_3";
inline constexpr const char* kKey4 = "qhsy_key_4";
inline constexpr const char* kKey5 = "qhsy_key_5";
inline constexpr const char* kKey6 = "qhsy_key_6";
inline constexpr const char* kKey7 = "qhsy_key_7";
inline constexpr const char* kKey8 = "qhsy_key_8";
inline constexpr const char* kKey9 = "qhsy_key_9";
// Bound to the unit named 数字10, which shows the zero key's pictures.
inline constexpr const char* kKey0 = "qhsy_key_0";
inline constexpr const char* kPlayAlarm = "qhsy_play_alarm";
inline constexpr const char* kMinimise = "qhsy_minimise";
inline constexpr const char* kClose = "qhsy_close";
inline constexpr const char* kSwitchWindowMode = "qhsy_switch_window_mode";
inline constexpr const char* kLock = "qhsy_lock";
// Bound to ContentChanged, so it is tied to every change of the entry and not to a final
// confirmation. A name added to this list also needs a place in kAll below, as nothing here checks
// that the two agree.
inline constexpr const char* kUnlockCheck = "qhsy_unlock_check";

// Directory order: every routine once.
// clang-format off
inline constexpr const char* kAll[] = {
    kEntry,        kGlobalInit,    kGlobalCleanup, kStart,       kStartCallee,   kCreated,
    kDestroyed,    kMoved,         kStartAction,   kTick,        kStopAction,    kSelectHours,
    kSelectMinutes, kSelectSeconds, kClickMillis,  kKey1,        kKey2,          kKey3,
    kKey4,         kKey5,          kKey6,          kKey7,        kKey8,          kKey9,
    kKey0,         kPlayAlarm,     kMinimise,      kClose,       kSwitchWindowMode, kLock,
    kUnlockCheck,
};
// clang-format on

}  // namespace app::routine
