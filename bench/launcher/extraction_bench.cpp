// What extracting the runtime costs: the launcher's steps on a real file into
// a real directory, against the floor of one uncompress and the same writes
// in a plain loop. Counters give both times and their ratio; nothing here
// asserts a time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "launcher/launcher.h"
#include "launcher/package.h"
#include "launcher/posix_platform.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int entry(const unsigned char*) { return 0; }
uintptr_t get_new_sock(int32_t) { return reinterpret_cast<uintptr_t>(&entry); }

// The real steps with loading skipped: the kernel is this program's own
// entry, so only extraction is measured.
class ExtractOnly : public launcher::PosixPlatform {
 public:
  using PosixPlatform::PosixPlatform;
  void* load_library(const std::string&) override { return this; }
  void* find_symbol(void*, const char*) override { return reinterpret_cast<void*>(&get_new_sock); }
};

// Files like a runtime's: half of the bytes compressible code-like runs,
// half random, so zlib works about as hard as on real libraries.
std::vector<uint8_t> library_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = (i / 64) % 2 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 64);
  return data;
}

struct Scene {
  fs::path root;
  fs::path exe;
  std::vector<launcher::PackageFile> files;
  std::vector<uint8_t> stream;
  uLongf table_size = 0;

  explicit Scene(size_t total) {
    std::string pattern = (fs::temp_directory_path() / "launcher-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    exe = root / "program";
    const char* names[] = {"krnln.fne", "iext.fne", "EThread.fne", "shell.fne"};
    const size_t sizes[] = {total / 2, total / 4, total / 8, total - total / 2 - total / 4 - total / 8};
    for (size_t i = 0; i < 4; ++i) files.push_back({names[i], library_bytes(sizes[i], static_cast<uint32_t>(i))});
    auto package = launcher::write_package(
        launcher::PackageSpec{launcher::kDefaultDirectoryNumber, launcher::kDefaultKey, "", files});
    std::ofstream out(exe, std::ios::binary);
    out << std::string(4096, 'F');
    out.write(reinterpret_cast<const char*>(package->data()), static_cast<std::streamsize>(package->size()));
    auto table = launcher::write_table(files);
    table_size = table.size();
    stream = *launcher::compress_table(table);
  }
  ~Scene() { fs::remove_all(root); }

  fs::path temp(const char* name) const { return root / name; }

  double launcher_seconds(const fs::path& temp_folder) const {
    ExtractOnly platform(launcher::PosixPaths{exe.string(), temp_folder.string()});
    auto start = Clock::now();
    auto outcome = launcher::run_launcher(platform, nullptr);
    auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (outcome.failure) std::abort();
    return seconds;
  }

  // The least any extraction can do: inflate once, write each file once.
  double floor_seconds(const fs::path& directory) const {
    fs::remove_all(directory);
    fs::create_directories(directory);
    auto start = Clock::now();
    std::unique_ptr<uint8_t[]> table(new uint8_t[table_size]);
    uLongf produced = table_size;
    if (uncompress(table.get(), &produced, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) std::abort();
    size_t offset = 0;
    for (const auto& file : files) {
      offset += file.name.size() + 1 + 4;
      int fd = ::open((directory / file.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::write(fd, table.get() + offset, file.data.size()) != static_cast<ssize_t>(file.data.size())) {
        std::abort();
      }
      ::close(fd);
      offset += file.data.size();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

void report(benchmark::State& state, double launcher_total, double floor_total) {
  const auto runs = static_cast<double>(state.iterations());
  state.counters["launcher_ms"] = 1000 * launcher_total / runs;
  state.counters["floor_ms"] = 1000 * floor_total / runs;
  state.counters["ratio"] = launcher_total / floor_total;
}

// A first start: the extraction directory does not exist yet.
void BM_FirstStart(benchmark::State& state) {
  Scene scene(static_cast<size_t>(state.range(0)) << 20);
  double launcher_total = 0, floor_total = 0;
  for (auto _ : state) {
    fs::remove_all(scene.temp("tmp"));
    fs::create_directory(scene.temp("tmp"));
    const double seconds = scene.launcher_seconds(scene.temp("tmp"));
    state.SetIterationTime(seconds);
    launcher_total += seconds;
    floor_total += scene.floor_seconds(scene.temp("floor"));
  }
  report(state, launcher_total, floor_total);
}

// Every later start: the files on disk are already identical.
void BM_SecondStart(benchmark::State& state) {
  Scene scene(static_cast<size_t>(state.range(0)) << 20);
  fs::create_directory(scene.temp("tmp"));
  (void)scene.launcher_seconds(scene.temp("tmp"));
  double launcher_total = 0, floor_total = 0;
  for (auto _ : state) {
    const double seconds = scene.launcher_seconds(scene.temp("tmp"));
    state.SetIterationTime(seconds);
    launcher_total += seconds;
    floor_total += scene.floor_seconds(scene.temp("floor"));
  }
  report(state, launcher_total, floor_total);
}

BENCHMARK(BM_FirstStart)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondStart)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
