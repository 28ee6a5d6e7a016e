// The service table: plain functions that forward to the running program.
// Memory services need no program, so they serve any thread at any time.
#include <exception>
#include <new>

#include "memory_blocks.h"
#include "runtime_core.h"

namespace runtime {

namespace {

// The program's code is no C++: an exception must not unwind into it. One
// that reaches here is reported as a runtime error, which ends the program.
template <typename Call, typename Result = std::invoke_result_t<Call>>
Result guarded(Runtime& rt, Call call) {
  // std::bad_alloc derives from std::exception, so its handler has to stand first; otherwise a
  // shortage of memory would be reported as RuntimeError::Internal.
  try {
    return call();
  } catch (const std::bad_alloc&) {
    rt.report_error(static_cast<int32_t>(RuntimeError::OutOfMemory), "not enough memory");
  } catch (const std::exception& e) {
    rt.report_error(static_cast<int32_t>(RuntimeError::Internal), e.what());
  }
  // Reached only if report_error comes back. Result() is zero for the number types used below and
  // is also valid for void, so the one template serves commands with and without a result.
  return Result();
}

// The image's code passes a bare pointer and a signed count. A null pointer or a count of zero or
// less becomes an empty span; without the test, -1 cast to size_t would become an enormous length.
std::span<const Arg> span_of(const Arg* args, int32_t count) {
  if (!args || count <= 0) return {};
  return {args, static_cast<size_t>(count)};
}

void report_runtime_error(int32_t code, const char* detail) {
  if (auto* rt = Runtime::current()) rt->report_error(code, detail);
}
// With no current program the answer is 0. The lambda may capture the arguments by reference
// because guarded runs it before this function returns. The other forwarders follow the same
// pattern.
uint64_t call_dll_command(int32_t index, const Arg* args, int32_t count) {
  auto* rt = Runtime::current();
  return rt ? guarded(*rt, [&] { return rt->call_dll(index, span_of(args, count)); }) : 0;
}
uint64_t call_library_command(int32_t library, int32_t command, const Arg* args, int32_t count) {
  auto* rt = Runtime::current();
  return rt ? guarded(*rt, [&] { return rt->call_library(library, command, span_of(args, count)); }) : 0;
}
uint64_t call_core_command(int32_t command, const Arg* args, int32_t count) {
  auto* rt = Runtime::current();
  return rt ? guarded(*rt, [&] { return rt->call_core(command, span_of(args, count)); }) : 0;
}
// The unnamed last parameter is part of the table's signature but is ignored here, as is the one
// before value in write_unit_property.
uint64_t read_unit_property(uint32_t window, uint32_t unit, int32_t property, int32_t) {
  auto* rt = Runtime::current();
  return rt ? guarded(*rt, [&] { return rt->read_property(window, unit, property); }) : 0;
}
void write_unit_property(uint32_t window, uint32_t unit, int32_t property, int32_t, uint64_t value) {
  if (auto* rt = Runtime::current()) guarded(*rt, [&] { rt->write_property(window, unit, property, value); });
}
void* allocate_memory(uint32_t bytes) { return memory::allocate(bytes); }
void* reallocate_memory(void* block, uint32_t bytes) { return memory::reallocate(block, bytes); }
void free_memory(void* block) { memory::release(block); }
void exit_program(int32_t code) {
  if (auto* rt = Runtime::current()) guarded(*rt, [&] { rt->exit_program(code); });
}
void run_message_loop() {
  if (auto* rt = Runtime::current()) guarded(*rt, [&] { rt->run_message_loop(); });
}
int32_t load_window(uint32_t window) {
  auto* rt = Runtime::current();
  return rt ? guarded(*rt, [&] { return rt->load_window(window); }) : 0;
}
int64_t other_helper(int32_t number, const Arg* args, int32_t count) {
  auto* rt = Runtime::current();
  return rt ? guarded(*rt, [&] { return rt->other_helper(number, span_of(args, count)); }) : 0;
}

// The entries are matched to the table's fields by position alone. call_dll_command and
// call_core_command have the same signature, so swapping them would still compile and send
// commands to the wrong place.
constexpr ServiceTable kServices = {
    report_runtime_error, call_dll_command, call_library_command, call_core_command, read_unit_property,
    write_unit_property,  allocate_memory,  reallocate_memory,    free_memory,       exit_program,
    run_message_loop,     load_window,      other_helper,
};

}  // namespace

const ServiceTable& Runtime::services() { return kServices; }

}  // namespace runtime
