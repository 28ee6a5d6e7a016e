/*
 * Makes, keeps and compares the two secrets that open the timer, one for control and one for
 * viewing. Both public ways to a kept pair first prepare the folder: loading reads the file and
 * makes a new pair when there is none, while renewing writes a new pair without looking at the
 * old. A file that is refused or does not parse is an error and is left as it is. Functions that
 * can fail return a message for the user, except that a failing random source ends the program.
 */
#include "secrets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "private_file.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>

#include <filesystem>
#include <system_error>

#include "whole_file.h"
#else
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "user_paths.h"
#endif

namespace runtime::remote {
namespace {

// A multiple of 3, so that the text needs no padding: 18 bytes are 6 groups of 4 characters, 24 in
// all and 144 random bits.
constexpr size_t kSecretBytes = 18;
constexpr size_t kSecretChars = kSecretBytes / 3 * 4;
// A well-formed file is under 60 bytes; more than this is not ours.
constexpr size_t kMaxFileBytes = 1024;

// Its 64 characters stand for the values 0 to 63 and need no escaping in a URL. well_formed
// accepts exactly these, so a change here makes files kept with other characters malformed.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// There is no safe fallback for a secret: a guessable one would hand the
// timer to anyone on the network.
void fill_random(unsigned char* bytes, size_t count) {
#ifdef _WIN32
  // An NTSTATUS of zero or more is a success.
  if (BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0) return;
#else
  size_t got = 0;
  while (got < count) {
    // May return fewer bytes than asked for or be interrupted by a signal, so the loop goes on
    // from what it has. Any other failure leaves got short and leads to the abort below.
    const ssize_t n = getrandom(bytes + got, count - got, 0);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  if (got == count) return;
#endif
  std::fputs("The system's random number source failed: no remote secret can be made.\n", stderr);
  std::abort();
}

std::string new_secret() {
  unsigned char bytes[kSecretBytes];
  fill_random(bytes, sizeof bytes);
  std::string text;
  text.reserve(kSecretChars);
  for (size_t i = 0; i < kSecretBytes; i += 3) {
    // Three bytes make 24 bits, read off six at a time from the top: FF 00 01 gives 63, 48, 0, 1,
    // which is "_wAB".
    const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  return text;
}

bool well_formed(std::string_view secret) {
  return secret.size() == kSecretChars && secret.find_first_not_of(kAlphabet) == std::string_view::npos;
}

// Strict on purpose of the check in load: both keys must be there once each, in either order. An
// unknown key, a repeated one or a line without "=" refuses the whole file. Blank lines and a
// missing last newline are accepted, but a carriage return makes the value 25 characters long and
// is refused.
std::optional<Secrets> parse(std::string_view text) {
  std::optional<std::string> control, view;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    std::optional<std::string>* slot = key == "control" ? &control : key == "view" ? &view : nullptr;
    if (!slot || *slot || !well_formed(value)) return std::nullopt;
    *slot = std::string(value);
  }
  if (!control || !view) return std::nullopt;
  return Secrets{std::move(*control), std::move(*view)};
}

// Must stay readable by parse. With 24 characters a secret the lines take 33 and 30 bytes, 63 in
// all, well within kMaxFileBytes.
std::string format(const Secrets& secrets) { return "control=" + secrets.control + "\nview=" + secrets.view + "\n"; }

std::string file_in(const std::string& dir) {
  return dir + (dir.ends_with('/') || dir.ends_with('\\') ? "" : "/") + "remote-secrets";
}

std::string malformed(const std::string& path) { return path + " is malformed: remove it to have new secrets made"; }

std::string cannot_write(const std::string& path, const std::string& why) {
  return "cannot write the remote secrets to " + path + ": " + why;
}

#ifdef _WIN32

// LocalAppData is the user's alone already.
std::optional<std::string> prepare(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return "the remote secrets folder " + dir + " cannot be made: " + error.message();
  return std::nullopt;
}

std::optional<std::string> write_kept(const std::string& path, const std::string& text) {
  const std::string_view parts[] = {text};
  if (auto error = files::replace_whole_file(path, path + ".new", parts)) return cannot_write(path, error->what);
  return std::nullopt;
}

#else

std::optional<std::string> prepare(const std::string& dir) {
  if (auto why = files::make_private_directory(dir))
    return "the remote secrets folder " + dir + " cannot be used: " + *why;
  return std::nullopt;
}

// Written to a file made for the user alone (mkostemp makes it 0600) and
// moved over the old one: no other user may read the secret even for a
// moment, and a reader sees the old secrets or the new ones, never half.
std::optional<std::string> write_kept(const std::string& path, const std::string& text) {
  // In the same folder as the file, because rename replaces a file in one step just within one
  // file system. mkostemp writes the real name over the X's.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return cannot_write(path, std::strerror(errno));
  int error = 0;
  for (size_t done = 0; error == 0 && done < text.size();) {
    // A write may take just part of the text, so the loop goes on from done; an interrupted one is
    // tried again.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (errno != EINTR)
      error = errno;
  }
  // Flushed before the rename, or a crash could leave the new name on a file whose text never
  // reached the disk.
  if (error == 0 && fsync(fd) != 0) error = errno;
  // Closed even after an error, whose first cause is kept.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error == 0) return std::nullopt;
  // The cause is already saved in error, since unlink may change errno.
  unlink(temporary.c_str());
  return cannot_write(path, std::strerror(error));
}

#endif

// The file's text; nothing when there is no file.
bytes::Expected<std::optional<std::string>, std::string> read_kept(const std::string& path) {
  using Why = files::PrivateFileRefusal::Why;
  // No file is a success with an empty optional, which tells load to make new secrets; the
  // refusals below are errors and stop it.
  auto text = files::read_private_file(path, kMaxFileBytes);
  if (text) return std::move(*text);
  switch (text.error().why) {
    case Why::Link: return bytes::unexpected(path + " is a link: remove it to have new secrets made");
    case Why::NotRegular: return bytes::unexpected(path + " is not a regular file: remove it to have new secrets made");
    case Why::OtherOwner:
      return bytes::unexpected(path + " belongs to another user: remove it to have new secrets made");
    case Why::OpenToOthers:
      return bytes::unexpected(path + " is open to other users: remove it or make it yours alone (chmod 600)");
    case Why::TooLarge: return bytes::unexpected(malformed(path));
    case Why::Unreadable: break;
  }
  return bytes::unexpected("cannot read " + path + ": " + text.error().detail);
}

bytes::Expected<Secrets, std::string> store_new(const std::string& path) {
  Secrets secrets = new_secrets();
  // The pair is returned once it is on disk: handing it out after a failed write would give links
  // that stop working at the next start.
  if (auto error = write_kept(path, format(secrets))) return bytes::unexpected(std::move(*error));
  return secrets;
}

}  // namespace

Secrets new_secrets() { return Secrets{new_secret(), new_secret()}; }

bytes::Expected<Secrets, std::string> load_or_create_secrets(const std::string& dir) {
  if (dir.empty()) return bytes::unexpected(std::string("no per-user state folder for the remote secrets"));
  if (auto error = prepare(dir)) return bytes::unexpected(std::move(*error));
  const std::string path = file_in(dir);
  auto text = read_kept(path);
  if (!text) return bytes::unexpected(text.error());
  if (!*text) return store_new(path);
  std::optional<Secrets> secrets = parse(**text);
  // Not replaced with a new pair, which would end the links already handed out; the message leaves
  // that step to the user.
  if (!secrets) return bytes::unexpected(malformed(path));
  return std::move(*secrets);
}

// Changes the file alone. A running server goes on with the old pair until it is given this one
// through set_secrets.
bytes::Expected<Secrets, std::string> renew_secrets(const std::string& dir) {
  if (dir.empty()) return bytes::unexpected(std::string("no per-user state folder for the remote secrets"));
  if (auto error = prepare(dir)) return bytes::unexpected(std::move(*error));
  return store_new(file_in(dir));
}

bool same_secret(std::string_view given, std::string_view kept) {
  // An empty kept secret would match an empty guess, and would make the remainder below divide by
  // zero.
  if (kept.empty()) return false;
  // Every character of given is compared, whatever differs first, so the
  // time tells nothing of where a guess went wrong; volatile keeps the
  // compiler from stopping at the first difference.
  volatile unsigned difference = given.size() != kept.size() ? 1u : 0u;
  // The remainder keeps the index in range when given is the longer one. "abab" against "ab" then
  // finds no differing character, but the lengths have already set difference to 1.
  for (size_t i = 0; i < given.size(); ++i)
    difference =
        difference | (static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(kept[i % kept.size()]));
  return difference == 0;
}

}  // namespace runtime::remote
