// Time per countdown tick, headless: timer event, one caption write, one
// frame of the dirty label. `runtime_tick_bench --ticks=N` runs exactly N
// ticks without the benchmark framework, for instruction counts
// (callgrind_tick.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/headless_program.h"
#include "test_program.h"

namespace {

using namespace runtime;
using namespace runtime::test;

constexpr uint32_t kMillis = 0x1601001C;
constexpr uint32_t kSeconds = 0x1601001B;
constexpr uint32_t kTick = 0x1601013F;
// Serves both as the Interval written to the timer and as the step passed to advance(), so one
// step covers one timer period. Changing only one of those uses would break the match of one tick
// to one event.
constexpr int32_t kInterval = 50;

// A display like the countdown's: a few large labels, the milliseconds one
// rewritten on every tick.
struct TickProgram {
  Routines routines;
  std::unique_ptr<HeadlessProgram> program;
  // Counted inside the "tick" handler, not by tick(), so it reports how often the handler really
  // ran.
  int64_t ticks = 0;

  bool start() {
    ProgramSpec design;
    design.units = {window_unit({0, 0, 1112, 758}, 0).on(to_int(Event::WindowCreated), "created"),
                    label(kMillis, {741, 250, 179, 88}, "000"),
                    label(kSeconds, {509, 180, 223, 160}, "00"),
                    label(0x1601001A, {255, 180, 223, 160}, "00"),
                    label(0x16010019, {1, 180, 223, 160}, "00"),
                    timer(kTick).on(to_int(Event::TimerElapsed), "tick")};
    routines.define_standard_entry();
    routines.define("created", [](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      Services(ctx).write(kTick, Property::Interval, kInterval);
      return 0;
    });
    // The lambda captures this, so a TickProgram must stay at the same address once start() has
    // run.
    routines.define("tick", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      char text[8];
      // The remainder keeps the value between 0 and 950, so three digits and the NUL fit in text.
      // Tick 1 gives "050", tick 19 gives "950" and tick 20 gives 1000 % 1000, "000". Neighbouring
      // ticks always differ, so each write changes the caption.
      std::snprintf(text, sizeof text, "%03d", static_cast<int>(++ticks * kInterval % 1000));
      Services(ctx).write_text(kMillis, Property::Caption, text);
      return 0;
    });
    program = std::make_unique<HeadlessProgram>(build_image(design), routines.resolver(), Size{1112, 758});
    return program->start();
  }
  bool tick() { return program->backend().advance(kInterval); }
};

void BM_CountdownTick(benchmark::State& state) {
  TickProgram p;
  if (!p.start()) {
    state.SkipWithError("the program did not start");
    return;
  }
  for (auto _ : state)
    if (!p.tick()) state.SkipWithError("a tick hung");
  state.counters["ticks"] = static_cast<double>(p.ticks);
  state.SetItemsProcessed(p.ticks);
}
BENCHMARK(BM_CountdownTick)->Unit(benchmark::kMicrosecond);

}  // namespace

// The first --ticks= argument decides the run: arguments after it are ignored and the benchmark
// framework is never initialized. A failed start or tick ends with exit code 1.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--ticks=", 8) == 0) {
      TickProgram p;
      if (!p.start()) return 1;
      // The 8 skips "--ticks=", so "--ticks=100" parses "100". A count of zero or less runs no
      // tick and still returns 0.
      for (long n = std::atol(argv[i] + 8); n > 0; --n)
        if (!p.tick()) return 1;
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
