#include "signal_watch.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace runtime::sdl {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Never stopped: the process ends under it, as under the sound player.
void watch(int fd) {
  for (;;) {
    signalfd_siginfo info{};
    const ssize_t got = ::read(fd, &info, sizeof info);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof info)) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
}

sigset_t end_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndSignals) sigaddset(&set, s);
  return set;
}

void start() {
  const sigset_t set = end_signals();
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "signals: %s\n", std::strerror(errno));
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // their default action, at least here
    return;
  }
  std::thread(watch, fd).detach();
}

}  // namespace

void block_end_signals() {
  const sigset_t set = end_signals();
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
    std::fprintf(stderr, "signals: %s\n", std::strerror(error));
}

void watch_end_signals() {
  static std::once_flag once;
  std::call_once(once, start);
}

}  // namespace runtime::sdl
