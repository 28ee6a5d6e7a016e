#include <windows.h>

#include <algorithm>
#include <array>

#include "launcher/win32_platform.h"

namespace launcher {
namespace {

// The system's path limit: every path buffer of the launcher has this size.
constexpr DWORD kPathBuffer = MAX_PATH;

HANDLE as_handle(void* file) { return file ? static_cast<HANDLE>(file) : INVALID_HANDLE_VALUE; }

constexpr DWORD kLargestTransfer = 1u << 30;

// Every byte or false: a full disk shows up as a short write, not an error.
bool write_all(HANDLE file, std::span<const uint8_t> data) {
  while (!data.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size(), kLargestTransfer));
    DWORD written = 0;
    if (!WriteFile(file, data.data(), want, &written, nullptr) || written == 0) return false;
    data = data.subspan(written);
  }
  return true;
}

// An existing file with exactly these bytes needs no write; read in chunks.
bool has_content(const std::string& path, std::span<const uint8_t> data) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool same = GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) == data.size();
  std::array<uint8_t, 64 * 1024> chunk{};
  while (same && !data.empty()) {
    const DWORD want = static_cast<DWORD>(std::min(chunk.size(), data.size()));
    DWORD got = 0;
    same = ReadFile(file, chunk.data(), want, &got, nullptr) && got == want &&
           std::equal(chunk.begin(), chunk.begin() + got, data.begin());
    data = data.subspan(want);
  }
  CloseHandle(file);
  return same;
}

}  // namespace

Win32Platform::~Win32Platform() { close_file(); }

// A path cut off at the buffer's end would name another file: it counts as
// no path, and opening it fails.
std::string Win32Platform::own_path() {
  std::array<char, kPathBuffer> path{};
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module_), path.data(), kPathBuffer);
  if (length == 0 || length >= kPathBuffer) return {};
  return std::string(path.data(), length);
}

bool Win32Platform::open_file(const std::string& path) {
  close_file();
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  file_ = file;
  return true;
}

std::optional<uint64_t> Win32Platform::seek_from_end(int64_t distance) {
  LONG high = static_cast<LONG>(distance >> 32);
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(as_handle(file_), static_cast<LONG>(distance & 0xFFFFFFFF), &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return std::nullopt;
  return (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
}

std::optional<size_t> Win32Platform::read(std::span<uint8_t> out) {
  size_t total = 0;
  while (total < out.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - total, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(as_handle(file_), out.data() + total, want, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    total += got;
  }
  return total;
}

void Win32Platform::close_file() {
  if (file_) CloseHandle(file_);
  file_ = nullptr;
}

// GetTempPathA returns the length it would need when the folder does not fit,
// without writing it: that counts as no folder.
std::optional<std::string> Win32Platform::temp_folder() {
  std::array<char, kPathBuffer> folder{};
  const DWORD length = GetTempPathA(kPathBuffer, folder.data());
  if (length == 0 || length >= kPathBuffer) return std::nullopt;
  std::string path(folder.data(), length);
  if (path.back() != '\\') path += '\\';
  return path;
}

std::string Win32Platform::numbered_directory_name(uint32_t number) {
  std::array<char, 16> name{};
  wsprintfA(name.data(), "E_N%X", static_cast<unsigned>(number));
  return name.data();
}

size_t Win32Platform::max_path() const { return kPathBuffer - 1; }

void Win32Platform::create_directory(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }

// The temporary folder is the user's own; a junction or symbolic link under
// the expected name could still send the files elsewhere, so it is refused.
DirectoryState Win32Platform::directory_state(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DirectoryState::Missing
                                                                          : DirectoryState::Unsafe;
  }
  const bool safe = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  return safe ? DirectoryState::Usable : DirectoryState::Unsafe;
}

// Written whole under a name of its own, then moved over the final name: a
// short write (a full disk) leaves no truncated library for the next start
// to load. The move fails while a running copy has the old file loaded, and
// that copy is then the one used.
void Win32Platform::write_file(const std::string& directory, std::string_view name, std::span<const uint8_t> data) {
  const std::string path = directory + std::string(name);
  if (has_content(path, data)) return;
  std::array<char, 64> own{};
  wsprintfA(own.data(), ".qhsy-%lX-%lX.tmp", GetCurrentProcessId(), ++temporaries_);
  const std::string temporary = directory + own.data();
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  bool written = write_all(file, data);
  written = CloseHandle(file) && written;
  if (!written || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    DeleteFileA(temporary.c_str());
}

void* Win32Platform::load_library(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* Win32Platform::find_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void Win32Platform::show_message(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_ICONERROR);
}

}  // namespace launcher
