#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "launcher/posix_platform.h"

namespace launcher {
namespace {

bool is_set(const char* value) { return value && *value; }

// The write is retried while it makes progress, so a signal or a pipe-sized
// chunk does not leave a short file.
bool write_all(int fd, std::span<const uint8_t> data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data = data.subspan(static_cast<size_t>(written));
  }
  return true;
}

bool read_all(int fd, std::span<uint8_t> out) {
  while (!out.empty()) {
    ssize_t got = ::read(fd, out.data(), out.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out = out.subspan(static_cast<size_t>(got));
  }
  return true;
}

// An existing regular file with exactly these bytes needs no write; comparing
// in chunks keeps a second start from allocating the file's size again.
bool has_content(const std::string& path, std::span<const uint8_t> data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == data.size();
  std::array<uint8_t, 64 * 1024> chunk{};
  while (same && !data.empty()) {
    auto part = std::span<uint8_t>(chunk).first(std::min(chunk.size(), data.size()));
    same = read_all(fd, part) && std::equal(part.begin(), part.end(), data.begin());
    data = data.subspan(part.size());
  }
  ::close(fd);
  return same;
}

// SDL 2's message box, found only when there is a message to show: the
// launcher starts without SDL, and a system without it still gets stderr.
void show_sdl_message_box(const char* text, const char* caption) {
  // SDL 2's stable ABI: SDL_ShowSimpleMessageBox(flags, title, message,
  // window) with SDL_MESSAGEBOX_ERROR.
  using ShowSimpleMessageBox = int (*)(uint32_t, const char*, const char*, void*);
  constexpr uint32_t kMessageBoxError = 0x10;
  void* sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!sdl) return;
  if (auto show = reinterpret_cast<ShowSimpleMessageBox>(::dlsym(sdl, "SDL_ShowSimpleMessageBox")))
    show(kMessageBoxError, caption, text, nullptr);
  // Left loaded: SDL may leave handlers behind, and the launcher ends next.
}

}  // namespace

PosixPlatform::~PosixPlatform() { close_file(); }

std::string PosixPlatform::own_path() {
  if (paths_.own_path) return *paths_.own_path;
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

bool PosixPlatform::open_file(const std::string& path) {
  close_file();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

std::optional<uint64_t> PosixPlatform::seek_from_end(int64_t distance) {
  off_t position = ::lseek(fd_, static_cast<off_t>(distance), SEEK_END);
  if (position < 0) return std::nullopt;
  return static_cast<uint64_t>(position);
}

std::optional<size_t> PosixPlatform::read(std::span<uint8_t> out) {
  size_t total = 0;
  while (total < out.size()) {
    ssize_t got = ::read(fd_, out.data() + total, out.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

void PosixPlatform::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::string> PosixPlatform::temp_folder() {
  std::string folder;
  if (paths_.temp_folder) {
    folder = *paths_.temp_folder;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); is_set(runtime)) {
    folder = runtime;
  } else if (const char* tmp = std::getenv("TMPDIR"); is_set(tmp)) {
    folder = tmp;
  } else {
    folder = "/tmp";
  }
  if (folder.empty()) return std::nullopt;
  if (folder.back() != '/') folder += '/';
  return folder;
}

size_t PosixPlatform::max_path() const { return PATH_MAX - 1; }

void PosixPlatform::create_directory(const std::string& path) { ::mkdir(path.c_str(), 0700); }

// lstat, so a symlink planted under the expected name is refused rather than
// followed; the owner and mode checks keep other users from swapping files.
DirectoryState PosixPlatform::directory_state(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? DirectoryState::Missing : DirectoryState::Unsafe;
  const bool safe = S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  return safe ? DirectoryState::Usable : DirectoryState::Unsafe;
}

// Written beside the final name and renamed over it: a running copy keeps
// the inode it has loaded, and no copy ever sees a half-written library.
void PosixPlatform::write_file(const std::string& directory, std::string_view name, std::span<const uint8_t> data) {
  const std::string path = directory + std::string(name);
  if (has_content(path, data)) return;
  std::string temporary = directory + ".qhsy-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return;
  bool written = write_all(fd, data);
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

void* PosixPlatform::load_library(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW); }

void* PosixPlatform::find_symbol(void* library, const char* name) { return ::dlsym(library, name); }

void PosixPlatform::show_message(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  if (is_set(std::getenv("DISPLAY")) || is_set(std::getenv("WAYLAND_DISPLAY"))) show_sdl_message_box(text, caption);
}

}  // namespace launcher
