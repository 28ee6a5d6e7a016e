// SIGTERM, SIGINT and SIGHUP as a close request. The signals are blocked in
// the thread that starts the watch (and so in every thread it starts later)
// and read from a signalfd by a thread of their own, which only posts
// SDL_QUIT: no work runs in a signal handler, and the message loop closes the
// window as its close button would.
#pragma once

namespace runtime::sdl {

// Blocks the signals in the calling thread. Call before any other thread
// starts, so that none of them takes the signals' default action.
void block_end_signals();
// Starts reading them, once per process, after SDL's events are up: a signal
// that came in between is still pending and is read then.
void watch_end_signals();

}  // namespace runtime::sdl
