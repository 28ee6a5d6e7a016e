// How long reading and checking a full-size image takes, next to one crc32
// pass over the same bytes (the least any reader must spend looking at them).
// Goal: under 3 times the crc32 pass; "x_crc32" reports the ratio.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>

#include "image/program_image.h"
#include "image/unit_table.h"
#include "image_fixture.h"

namespace {

// Like the application's image: about 600 KB, 35 units, 30 button pictures.
const std::vector<uint8_t>& full_size_image() {
  static const std::vector<uint8_t> bytes = image::write_program_image(image::fixture::program_image(
      {.byte_set_size = 200'000, .extra_units = 31, .extra_buttons = 14, .png_size = 7'000}));
  return bytes;
}

uLong crc_pass(const std::vector<uint8_t>& bytes) { return crc32(0, bytes.data(), static_cast<uInt>(bytes.size())); }

bool read_and_check(const std::vector<uint8_t>& bytes) {
  auto img = image::read_program_image(bytes);
  if (!img) return false;
  auto table = image::read_unit_table(img->segment(image::kFormSegment)->data);
  return table.ok() && table->units.size() == 35;
}

double seconds_per_crc_pass(const std::vector<uint8_t>& bytes) {
  constexpr int kPasses = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPasses; ++i) benchmark::DoNotOptimize(crc_pass(bytes));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kPasses;
}

void BM_Crc32(benchmark::State& state) {
  const auto& bytes = full_size_image();
  for (auto _ : state) benchmark::DoNotOptimize(crc_pass(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Crc32);

void BM_ReadAndVerify(benchmark::State& state) {
  const auto& bytes = full_size_image();
  if (!read_and_check(bytes)) {
    state.SkipWithError("the full-size image does not read");
    return;
  }
  const double crc_seconds = seconds_per_crc_pass(bytes);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(read_and_check(bytes));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["x_crc32"] = seconds / static_cast<double>(state.iterations()) / crc_seconds;
  state.counters["image_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadAndVerify);

}  // namespace
