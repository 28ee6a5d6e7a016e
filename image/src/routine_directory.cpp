/*
 * Builds and reads a code segment made of NUL-terminated routine names followed by a fixed block
 * of service thunks. The writer returns the code, one offset per given name and one relocation
 * entry per thunk. The reader locates the thunks by counting back from the end, checks them and
 * their relocations, and then treats the bytes before them as names. Both sides therefore depend
 * on the same thunk size and slot order.
 */
#include "image/routine_directory.h"

#include <algorithm>
#include <map>

#include "bytes/byte_reader.h"
#include "bytes/byte_writer.h"
#include "image/program_image.h"

namespace image {

namespace {

constexpr uint32_t kThunkArea = kThunkSize * kThunkSlots.size();

// Accepts 0x21 to 0x7E, so no spaces; bytes from 0x80 up fail whether char is signed or not.
bool is_symbol_char(char c) { return c > 0x20 && c < 0x7F; }

Error directory_error(ErrorCode code, uint64_t offset, std::string message) {
  return Error{code, offset, "code segment: " + std::move(message)};
}

}  // namespace

CodeSegmentLayout write_routine_directory(const std::vector<std::string>& names) {
  CodeSegmentLayout layout;
  bytes::ByteWriter w;
  std::map<std::string, uint32_t> placed;
  for (const auto& name : names) {
    // A repeated name reuses its first offset and is stored once: "a", "bc", "a" give the offsets
    // 0, 2, 0.
    auto [it, fresh] = placed.try_emplace(name, static_cast<uint32_t>(w.offset()));
    if (fresh) w.cstr(name);
    layout.offsets.push_back(it->second);
  }
  for (uint32_t slot : kThunkSlots) {
    w.u8(kThunkOpcode[0]);
    w.u8(kThunkOpcode[1]);
    // The relocation points at the operand, two bytes into the thunk, not at the opcode.
    uint32_t site = static_cast<uint32_t>(w.offset());
    w.u32le(slot * 4);
    layout.relocations.push_back(CodeRelocation{site, RelocationKind::Service}.encode());
  }
  layout.code = w.take();
  return layout;
}

Result<std::vector<RoutineEntry>> read_routine_directory(std::span<const uint8_t> code,
                                                         std::span<const uint32_t> relocations) {
  if (code.size() < kThunkArea)
    return bytes::unexpected(directory_error(ErrorCode::Truncated, 0, "too short for the service thunks"));
  const uint64_t thunks_at = code.size() - kThunkArea;

  bytes::ByteReader thunks(code.subspan(thunks_at), thunks_at);
  std::vector<uint32_t> expected_sites;
  for (uint32_t slot : kThunkSlots) {
    uint64_t at = thunks.absolute_offset();
    auto op0 = thunks.u8();
    auto op1 = thunks.u8();
    auto operand = thunks.u32le();
    if (!op0 || !op1 || !operand || *op0 != kThunkOpcode[0] || *op1 != kThunkOpcode[1] || *operand != slot * 4)
      return bytes::unexpected(directory_error(ErrorCode::BadSegment, at, "service thunk is damaged"));
    expected_sites.push_back(static_cast<uint32_t>(at + 2));
  }
  // Only presence is required: the order is free and further relocations are allowed.
  for (uint32_t site : expected_sites) {
    bool found = std::any_of(relocations.begin(), relocations.end(), [&](uint32_t e) {
      auto r = CodeRelocation::decode(e);
      return r.site == site && r.kind == RelocationKind::Service;
    });
    if (!found)
      return bytes::unexpected(
          directory_error(ErrorCode::BadRelocation, site, "service thunk has no service relocation"));
  }

  std::vector<RoutineEntry> routines;
  // Ends at the thunks, so a name without its NUL fails instead of running on into them. Code that
  // holds nothing but thunks gives an empty list.
  bytes::ByteReader records(code.first(thunks_at));
  while (!records.at_end()) {
    uint64_t at = records.offset();
    auto name = records.cstr();
    if (!name) return bytes::unexpected(directory_error(ErrorCode::Truncated, at, "routine name runs into the thunks"));
    if (name->empty() || !std::all_of(name->begin(), name->end(), is_symbol_char))
      return bytes::unexpected(directory_error(ErrorCode::BadSegment, at, "routine record is not a symbol name"));
    routines.push_back(RoutineEntry{static_cast<uint32_t>(at), std::string(*name)});
  }
  return routines;
}

}  // namespace image
