// The launcher's whole start-up over a platform that keeps its files in
// memory: the own executable is the input; directories, written files, the
// kernel library's load and its GetNewSock are simulated. Checks what every
// run must leave: one message exactly when the hand-off did not happen, and
// a handed-off kernel that is the bytes the package carries for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/package.h"
#include "launcher/platform.h"

namespace {

using launcher::DirectoryState;

int entry(const unsigned char*) { return 7; }

// What the loaded "library" answers: its first byte decides whether it has
// the export, its second whether GetNewSock gives an entry.
const std::vector<uint8_t>* g_loaded = nullptr;
uintptr_t get_new_sock(int32_t number) {
  if (number != launcher::kInterfaceNumber || g_loaded->size() < 2 || (*g_loaded)[1] == 0) return 0;
  return reinterpret_cast<uintptr_t>(&entry);
}

class MemoryPlatform : public launcher::Platform {
 public:
  explicit MemoryPlatform(std::span<const uint8_t> self) : self_(self) {}

  std::string own_path() override { return "/self"; }
  bool open_file(const std::string& path) override {
    open_ = path == "/self";
    position_ = 0;
    return open_;
  }
  std::optional<uint64_t> seek_from_end(int64_t distance) override {
    const int64_t at = static_cast<int64_t>(self_.size()) + distance;
    if (!open_ || at < 0) return std::nullopt;
    position_ = static_cast<size_t>(at);
    return position_;
  }
  std::optional<size_t> read(std::span<uint8_t> out) override {
    if (!open_) return std::nullopt;
    const size_t n = std::min(out.size(), self_.size() - std::min(position_, self_.size()));
    if (n) std::memcpy(out.data(), self_.data() + position_, n);
    position_ += n;
    return n;
  }
  void close_file() override { open_ = false; }
  std::optional<std::string> temp_folder() override { return std::string("/tmp/"); }
  char path_separator() const override { return '/'; }
  size_t max_path() const override { return 259; }
  void create_directory(const std::string& path) override { directories_.insert(path); }
  DirectoryState directory_state(const std::string& path) override {
    return directories_.contains(path) ? DirectoryState::Usable : DirectoryState::Missing;
  }
  void write_file(const std::string& directory, std::string_view name, std::span<const uint8_t> data) override {
    if (!directories_.contains(directory.substr(0, directory.size() - 1))) std::abort();  // outside every directory
    files_[directory + std::string(name)].assign(data.begin(), data.end());
  }
  void* load_library(const std::string& path) override {
    const auto it = files_.find(path);
    if (it == files_.end() || it->second.empty()) return nullptr;
    loaded_ = it->second;
    g_loaded = &loaded_;
    return &loaded_;
  }
  void* find_symbol(void* library, const char* name) override {
    if (library != &loaded_ || std::strcmp(name, launcher::kGetNewSockName) != 0 || loaded_[0] % 2 == 0) return nullptr;
    return reinterpret_cast<void*>(&get_new_sock);
  }
  void show_message(const char* text, const char* caption) override {
    if (!text || !caption) std::abort();
    ++messages_;
  }

  int messages_ = 0;
  std::vector<uint8_t> loaded_;

 private:
  std::span<const uint8_t> self_;
  bool open_ = false;
  size_t position_ = 0;
  std::set<std::string> directories_;
  std::map<std::string, std::vector<uint8_t>> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform platform(std::span(data, size));
  const auto outcome = launcher::run_launcher(platform, nullptr);
  if (platform.messages_ != (outcome.failure ? 1 : 0)) std::abort();
  if (outcome.failure && outcome.exit_code != launcher::kFailureExitCode) std::abort();
  if (!outcome.failure) {
    // Handed off: the loaded library is the package's kernel entry.
    auto package = launcher::read_package(std::span(data, size));
    if (!package || outcome.exit_code != 7) std::abort();
    const auto kernel = launcher::find_kernel(package->entries);
    if (!kernel) std::abort();
    const auto& bytes = package->entries[*kernel].data;
    if (!std::equal(bytes.begin(), bytes.end(), platform.loaded_.begin(), platform.loaded_.end())) std::abort();
  }
  g_loaded = nullptr;
  return 0;
}
