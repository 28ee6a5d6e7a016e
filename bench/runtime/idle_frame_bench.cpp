// Time to draw the countdown's whole idle screen, 1920 x 1080 logical, on
// the headless backend: at scale 1, and at scale 2 as on a 3840 x 2160
// display whose desktop asks for 2 (text rasterised at the real size,
// pictures from their scaled copies). The real program image and routines;
// each iteration is one frame of the whole window. CPU is the process's,
// as the frame is drawn on the program's loop thread.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/headless_program.h"

namespace {

using namespace runtime;

std::vector<uint8_t> program_image() {
  std::ifstream in(QHSY_PROGRAM_IMAGE_PATH, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The routines are bound by their exported names, as in the real executable.
Routine resolve(const std::string& name) {
  static void* const self = dlopen(nullptr, RTLD_NOW);
  return reinterpret_cast<Routine>(dlsym(self, name.c_str()));
}

void BM_IdleFrame(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  HeadlessProgram program(program_image(), resolve, Size{1920, 1080});
  program.backend().set_render_scale(scale);
  if (!program.start() || !program.backend().window_open()) {
    state.SkipWithError("the program did not start");
    return;
  }
  const int first = program.backend().frame_count();
  for (auto _ : state)
    if (!program.backend().expose()) state.SkipWithError("a frame hung");
  state.counters["frames"] = program.backend().frame_count() - first;
  state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(BM_IdleFrame)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
