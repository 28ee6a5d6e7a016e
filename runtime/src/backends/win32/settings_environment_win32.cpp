// Settings on Windows: a portable QHSY-TimeOut.ini beside the executable, else
// the user's roaming application data; the file read by the system's own
// profile functions, which cannot tell lines apart. They read a file without
// a byte order mark in the ANSI code page; one in UTF-8 (Notepad's default,
// and what the Linux build reads) reaches them as a UTF-16 copy, so a title
// or a message in it is not garbled.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "runtime/settings.h"
#include "wide_text.h"

namespace runtime {

namespace {

constexpr const wchar_t* kPortableFile = L"QHSY-TimeOut.ini";
constexpr const wchar_t* kSettingsFolder = L"QHSY-TimeOut";
constexpr DWORD kSectionBufferChars = 32768;
// Larger files go to the profile functions as they are.
constexpr LONGLONG kMaxCopiedBytes = 1 << 20;

bool file_exists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring default_file() {
  if (const std::wstring beside = executable_folder() + kPortableFile; file_exists(beside)) return beside;
  wchar_t base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, base))) return {};
  return std::wstring(base) + L'\\' + kSettingsFolder + L"\\settings.ini";
}

// A list of NUL-terminated strings ending in an empty one.
std::vector<std::wstring> split_list(const std::vector<wchar_t>& buffer, DWORD length) {
  std::vector<std::wstring> out;
  for (DWORD i = 0; i < length;) {
    std::wstring item(&buffer[i]);
    if (item.empty()) break;
    i += static_cast<DWORD>(item.size()) + 1;
    out.push_back(std::move(item));
  }
  return out;
}

std::string file_bytes(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string out;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart <= kMaxCopiedBytes) {
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!out.empty() && !ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, nullptr)) got = 0;
    out.resize(got);
  }
  CloseHandle(file);
  return out;
}

// The text of a file in UTF-8 (with a byte order mark or without) that is not
// plain ASCII, in UTF-16; empty for any other file, which the profile
// functions read right as it is: ASCII, UTF-16 with its mark, or text in the
// ANSI code page (which is seldom valid UTF-8).
std::wstring utf8_text(std::string_view bytes) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kUtf8Mark))
    bytes.remove_prefix(kUtf8Mark.size());
  else if (std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return {};
  const int length = static_cast<int>(bytes.size());
  const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (wide_length <= 0) return {};
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), wide_length);
  return wide;
}

// A temporary UTF-16 copy of the text, with its byte order mark; empty when
// none could be written.
std::wstring utf16_copy(const std::wstring& text) {
  wchar_t folder[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
  if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"qhs", 0, name)) return {};
  const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  bool written = file != INVALID_HANDLE_VALUE;
  if (written) {
    const std::wstring marked = L"\xFEFF" + text;
    const auto size = static_cast<DWORD>(marked.size() * sizeof(wchar_t));
    DWORD put = 0;
    written = WriteFile(file, marked.data(), size, &put, nullptr) && put == size;
    CloseHandle(file);
  }
  if (!written) {
    DeleteFileW(name);
    return {};
  }
  return name;
}

bytes::Expected<std::vector<IniEntry>, std::string> read_sections(const std::wstring& path) {
  std::vector<wchar_t> buffer(kSectionBufferChars);
  std::vector<IniEntry> entries;
  const DWORD names = GetPrivateProfileSectionNamesW(buffer.data(), kSectionBufferChars, path.c_str());
  for (const std::wstring& section : split_list(buffer, names)) {
    std::vector<wchar_t> lines(kSectionBufferChars);
    const DWORD n = GetPrivateProfileSectionW(section.c_str(), lines.data(), kSectionBufferChars, path.c_str());
    for (const std::wstring& line : split_list(lines, n)) {
      const size_t eq = line.find(L'=');
      if (eq == std::wstring::npos)
        return bytes::unexpected(
            std::string("'").append(win32::wide_to_utf8(line)).append("' is not a key = value line"));
      auto trimmed = [](std::wstring s) {
        const size_t first = s.find_first_not_of(L" \t");
        const size_t last = s.find_last_not_of(L" \t");
        return first == std::wstring::npos ? std::wstring() : s.substr(first, last - first + 1);
      };
      entries.push_back({win32::wide_to_utf8(section), win32::wide_to_utf8(trimmed(line.substr(0, eq))),
                         win32::wide_to_utf8(trimmed(line.substr(eq + 1))), 0});
    }
  }
  return entries;
}

bytes::Expected<std::optional<std::vector<IniEntry>>, std::string> read_ini_file(const std::string& path_utf8) {
  const std::wstring path = win32::utf8_to_wide(path_utf8);
  if (!file_exists(path)) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::optional<std::vector<IniEntry>>();
    return bytes::unexpected(std::string("is a folder, not a settings file"));
  }
  const std::wstring text = utf8_text(file_bytes(path));
  const std::wstring copy = text.empty() ? std::wstring() : utf16_copy(text);
  auto entries = read_sections(copy.empty() ? path : copy);
  if (!copy.empty()) DeleteFileW(copy.c_str());
  if (!entries) return bytes::unexpected(entries.error());
  return std::optional<std::vector<IniEntry>>(std::move(*entries));
}

}  // namespace

SettingsEnvironment platform_settings_environment() {
  SettingsEnvironment env;
  env.variable = [](const std::string& name) -> std::optional<std::string> {
    const std::wstring wide_name = win32::utf8_to_wide(name);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
    value.resize(got);
    return win32::wide_to_utf8(value);
  };
  env.default_file = win32::wide_to_utf8(default_file());
  env.read_ini = read_ini_file;
  return env;
}

}  // namespace runtime
