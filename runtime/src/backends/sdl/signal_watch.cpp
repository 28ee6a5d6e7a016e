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

sigset_t end_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndSignals) sigaddset(&set, s);
  return set;
}

void ask_to_quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

// Never stopped: the process ends under it, as under the sound player. The
// signals stay blocked in every thread, so whatever goes wrong with the
// descriptor, they are still taken here (by sigwait) and still end the
// program as a close does.
void watch(int fd) {
  while (fd >= 0) {
    signalfd_siginfo info{};
    const ssize_t got = ::read(fd, &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) {
      ask_to_quit();
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    std::fprintf(stderr, "signals: reading their descriptor: %s; waiting for them directly\n",
                 got < 0 ? std::strerror(errno) : "a short read");
    ::close(fd);
    fd = -1;
  }
  const sigset_t set = end_signals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) == 0) ask_to_quit();
  }
}

void start() {
  const sigset_t set = end_signals();
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (fd < 0)
    std::fprintf(stderr, "signals: no descriptor for them: %s; waiting for them directly\n", std::strerror(errno));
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
