/*
 * Turns the routines' typed calls into calls on the runtime's service table. Arguments are packed
 * as 64-bit values with a type code and passed as an array with its length; results come back as
 * 64-bit values, which are narrowed to integers or wrapped in a Text. A Text owns its block and
 * gives it back through the Client it refers to, so that Client must outlive it. Client itself
 * holds only the context pointer; the state it reaches lies in the runtime's variable and constant
 * data.
 */
#include "services_client.h"

#include <charconv>
#include <cstring>

namespace app {

using runtime::Arg;
using runtime::TypeCode;

// Going through uint32_t keeps the upper half zero: -1 becomes 0x00000000FFFFFFFF and is not
// sign-extended.
Arg int_arg(int32_t v) { return {static_cast<uint64_t>(static_cast<uint32_t>(v)), TypeCode::Int32}; }
// The bit pattern is copied, not the value converted: 1.0 travels as 0x3FF0000000000000.
Arg double_arg(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return {bits, TypeCode::Double};
}
// Only the address is passed, so the text must stay alive until the command has returned.
Arg text_arg(const char* text) { return {reinterpret_cast<uintptr_t>(text), TypeCode::Text}; }
Arg byte_set_arg(const uint8_t* byte_set) { return {reinterpret_cast<uintptr_t>(byte_set), TypeCode::ByteSet}; }
Arg routine_arg(runtime::Routine routine) { return {reinterpret_cast<uintptr_t>(routine), TypeCode::Routine}; }
Arg window_arg(uint32_t window) { return {window, TypeCode::Window}; }
// The type code is Int32, but the value keeps the pointer's full width, which int_arg would cut to
// 32 bits.
Arg pointer_arg(void* p) { return {reinterpret_cast<uintptr_t>(p), TypeCode::Int32}; }
Arg omitted_arg() { return {0, TypeCode::Omitted}; }

Text::~Text() { client_.free(text_); }

// Hands the block to the caller, who must free it; the null left behind keeps the destructor from
// freeing it too.
char* Text::release() {
  char* t = text_;
  text_ = nullptr;
  return t;
}

// A view of the runtime's variable data, not a copy: Clients built on the same context share these
// globals.
Globals& Client::globals() const { return *reinterpret_cast<Globals*>(ctx_->var_data); }

int32_t Client::get(uint32_t unit, Property p) const {
  return static_cast<int32_t>(ctx_->services->ReadUnitProperty(kCountdownWindow, unit, runtime::to_int(p), -1));
}

// The value is sign-extended to 64 bits here, unlike in int_arg: -1 is written with all 64 bits
// set.
void Client::set(uint32_t unit, Property p, int32_t value) const {
  ctx_->services->WriteUnitProperty(kCountdownWindow, unit, runtime::to_int(p), -1,
                                    static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// For text properties only: the value is taken as the address of a block that the returned Text
// will free.
Text Client::text(uint32_t unit, Property p) const {
  const uint64_t v = ctx_->services->ReadUnitProperty(kCountdownWindow, unit, runtime::to_int(p), -1);
  return Text(*this, reinterpret_cast<char*>(static_cast<uintptr_t>(v)));
}

void Client::set_text(uint32_t unit, Property p, const char* text) const {
  ctx_->services->WriteUnitProperty(kCountdownWindow, unit, runtime::to_int(p), -1, reinterpret_cast<uintptr_t>(text));
}

void Client::set_font(uint32_t unit, Property p, const runtime::FontRecord* font) const {
  ctx_->services->WriteUnitProperty(kCountdownWindow, unit, runtime::to_int(p), -1, reinterpret_cast<uintptr_t>(font));
}

// Points into the constant data, so it must not be freed. A global text needs a copy() of it,
// since replace() later frees what the global holds.
const char* Client::const_text(uint32_t offset) const {
  return reinterpret_cast<const char*>(ctx_->const_data + offset);
}

double Client::const_number(uint32_t offset) const {
  // Numbers lie at any byte offset: read without assuming alignment.
  double v;
  std::memcpy(&v, ctx_->const_data + offset, sizeof v);
  return v;
}

const uint8_t* Client::const_byte_set(uint32_t offset) const { return ctx_->const_data + offset; }

// Equal numbers, and a lead no larger than the margin, count as not greater.
bool Client::greater(double a, double b) const { return a - b > const_number(co::CompareEpsilon); }

// The argument array lives only until the end of the calling expression, which is long enough for
// this direct call.
uint64_t Client::core(runtime::CoreCommand command, std::initializer_list<Arg> args) const {
  return ctx_->services->CallCoreCommand(runtime::to_int(command), args.begin(), static_cast<int32_t>(args.size()));
}

uint64_t Client::library(runtime::Library library, int32_t command, std::initializer_list<Arg> args) const {
  return ctx_->services->CallLibraryCommand(runtime::to_int(library), command, args.begin(),
                                            static_cast<int32_t>(args.size()));
}

uint64_t Client::dll(int32_t index, std::initializer_list<Arg> args) const {
  return ctx_->services->CallDllCommand(index, args.begin(), static_cast<int32_t>(args.size()));
}

Text Client::core_text(runtime::CoreCommand command, std::initializer_list<Arg> args) const {
  return Text(*this, reinterpret_cast<char*>(static_cast<uintptr_t>(core(command, args))));
}

Text Client::library_text(runtime::Library library, int32_t command, std::initializer_list<Arg> args) const {
  // The parameter named library hides the method of that name, hence this->.
  return Text(*this, reinterpret_cast<char*>(static_cast<uintptr_t>(this->library(library, command, args))));
}

int32_t Client::screen_width() const { return static_cast<int32_t>(core(runtime::CoreCommand::ScreenWidth)); }
int32_t Client::screen_height() const { return static_cast<int32_t>(core(runtime::CoreCommand::ScreenHeight)); }
void Client::allow_menu(bool allowed) const { core(runtime::CoreCommand::AllowMenu, {int_arg(allowed ? 1 : 0)}); }

// The caller owns the result; a null text gives a block holding just the terminator.
char* Client::copy(const char* text) const { return concat(text, ""); }

// Null counts as empty on either side. The block has room for both texts and the terminator: "ab"
// and "c" take 4 bytes. The caller owns it.
char* Client::concat(const char* a, const char* b) const {
  const size_t la = a ? std::strlen(a) : 0;
  const size_t lb = b ? std::strlen(b) : 0;
  char* out = static_cast<char*>(ctx_->services->AllocateMemory(static_cast<uint32_t>(la + lb + 1)));
  if (la) std::memcpy(out, a, la);
  if (lb) std::memcpy(out + la, b, lb);
  out[la + lb] = '\0';
  return out;
}

void Client::free(void* block) const {
  if (block) ctx_->services->FreeMemory(block);
}

// The old block goes first, so fresh must not be that same block. A text built from the old value
// is fine, because the argument is complete before this runs.
void Client::replace(char*& global, char* fresh) const {
  free(global);
  global = fresh;
}

// An empty setting cannot be told from a missing one: both give the fallback. The string is built
// before the Text frees its block.
std::string Client::setting(const char* key, const char* fallback) const {
  Text value = core_text(runtime::CoreCommand::Setting, {text_arg(key)});
  return *value.c_str() ? value.c_str() : fallback;
}

// Gives 0 unless the whole value is an integer: "250" gives 250, "250ms" and "" give 0. A caller
// cannot tell these from a real 0.
int64_t Client::setting_number(const char* key) const {
  const std::string value = setting(key);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  return ec == std::errc() && end == value.data() + value.size() ? n : 0;
}

}  // namespace app
