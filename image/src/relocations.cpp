/*
 * Decodes, checks and builds two sorts of relocation data: the entries behind the code segment's
 * header and the four site groups in @reloc1. A code entry names a 4-byte site in the code, and
 * the value found there is tested against the size of what it points into. Groups hold bare sites,
 * so only their position is tested. parse_relocation_groups does the raw reading;
 * read_relocation_groups adds the demand that nothing follows the fourth group.
 */
#include "bytes/byte_writer.h"
#include "fail.h"
#include "image/program_image.h"
#include "image_layout.h"
#include "relocation_groups.h"

namespace image {

namespace {

constexpr uint32_t kKindBits = 3;
constexpr uint32_t kKindMask = (1u << kKindBits) - 1;
constexpr uint32_t kSiteWidth = 4;
constexpr uint32_t kServiceTableSlots = 13;

// `kind` indexes kTargets, so it must have passed the range check. An absent segment counts as
// size 0, which makes each value aimed at it fail. The full size is used, not the stored length,
// so a target may lie in bytes that are not stored.
uint32_t target_size(const ProgramImage& image, RelocationKind kind) {
  static constexpr std::array<std::string_view, 4> kTargets = {"", kConstSegment, kVarSegment, kCodeSegment};
  // 13 slots of 4 bytes make 52: the caller accepts 48 as the last value, refuses 50 as misaligned
  // and 52 as outside.
  if (kind == RelocationKind::Service) return kServiceTableSlots * kSiteWidth;
  const Segment* target = image.segment(kTargets[static_cast<size_t>(kind)]);
  return target ? target->size : 0;
}

// Little-endian: bytes 34 12 00 00 give 0x1234. The caller must have checked that four bytes exist
// at `site`.
uint32_t read_site(std::span<const uint8_t> code, uint32_t site) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < kSiteWidth; ++i) v |= static_cast<uint32_t>(code[site + i]) << (8 * i);
  return v;
}

}  // namespace

CodeRelocation CodeRelocation::decode(uint32_t entry) {
  // Entry 0x93 splits into site 0x93 >> 3 = 0x12 and kind 0x93 & 7 = 3.
  return CodeRelocation{entry >> kKindBits, static_cast<RelocationKind>(entry & kKindMask)};
}

// A site has 29 bits of room; higher bits are shifted out.
uint32_t CodeRelocation::encode() const { return (site << kKindBits) | static_cast<uint32_t>(kind); }

Result<std::vector<CodeRelocation>> check_code_relocations(const ProgramImage& image) {
  const Segment* code = image.segment(kCodeSegment);
  if (!code) return fail(ErrorCode::BadChain, 0, "code relocations: the image has no code segment");
  std::vector<CodeRelocation> out;
  out.reserve(code->relocations.size());
  for (size_t i = 0; i < code->relocations.size(); ++i) {
    const uint32_t entry = code->relocations[i];
    const uint64_t where = uint64_t{code->header_offset} + kSegmentHeaderSize + kRelocationEntrySize * i;
    const uint32_t kind = entry & kKindMask;
    const CodeRelocation r = CodeRelocation::decode(entry);
    if (kind > static_cast<uint32_t>(RelocationKind::Code))
      return fail(ErrorCode::BadRelocation, where,
                  "code relocation " + hex(entry) + ": kind " + std::to_string(kind) + " does not exist");
    if (uint64_t{r.site} + kSiteWidth > code->stored_bytes().size())
      return fail(ErrorCode::BadRelocation, where,
                  "code relocation " + hex(entry) + ": site " + hex(r.site) + " lies outside the code");
    const uint32_t value = read_site(code->stored_bytes(), r.site);
    const bool misaligned = r.kind == RelocationKind::Service && value % kSiteWidth != 0;
    if (value >= target_size(image, r.kind) || misaligned)
      return fail(ErrorCode::BadRelocation, where,
                  "code relocation " + hex(entry) + ": value " + hex(value) + " at site " + hex(r.site) +
                      " lies outside its target");
    out.push_back(r);
  }
  return out;
}

Result<RelocationGroups> parse_relocation_groups(bytes::ByteReader& r) {
  RelocationGroups out;
  for (auto& group : out.groups) {
    const uint64_t at = r.absolute_offset();
    auto count = r.u32le();
    // Tested before reserve(), so a huge count cannot ask for memory the input does not back.
    if (!count || uint64_t{*count} * kSiteWidth > r.remaining())
      return fail(ErrorCode::Truncated, at, "@reloc1: group at " + hex(at) + " runs past the image");
    group.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) group.push_back(*r.u32le());
  }
  return out;
}

Result<RelocationGroups> read_relocation_groups(const Segment& reloc1) {
  // With this base, errors name offsets in the image instead of in the segment.
  const uint64_t base = reloc1.stored ? reloc1.data_offset : 0;
  bytes::ByteReader r(reloc1.stored_bytes(), base);
  auto groups = parse_relocation_groups(r);
  if (!groups) return groups;
  if (!r.at_end()) return fail(ErrorCode::BadSegment, r.absolute_offset(), "@reloc1: bytes after the fourth group");
  return groups;
}

Segment make_relocation_segment(const RelocationGroups& groups) {
  bytes::ByteWriter w;
  for (const auto& group : groups.groups) {
    w.u32le(static_cast<uint32_t>(group.size()));
    for (uint32_t site : group) w.u32le(site);
  }
  Segment s;
  s.name = std::string(kRelocSegment);
  s.flags = kSegmentPresent;
  s.data = w.take();
  // Two sites in one group and one in another give 16 + 12 = 28 bytes and a size of 24, the number
  // the writer also states as stored size. The four counts alone keep the subtraction above zero.
  s.size = static_cast<uint32_t>(s.data.size()) - kRelocationGroupsUnstated;
  return s;
}

Result<RelocationGroups> check_relocation_groups(const ProgramImage& image) {
  const Segment* reloc1 = image.segment(kRelocSegment);
  if (!reloc1) return RelocationGroups{};
  auto groups = read_relocation_groups(*reloc1);
  if (!groups) return groups;
  const Segment* code = image.segment(kCodeSegment);
  // Without a code segment the size is 0 and any site fails.
  const uint64_t code_size = code ? code->stored_bytes().size() : 0;
  for (size_t g = 0; g < groups->groups.size(); ++g)
    for (uint32_t site : groups->groups[g])
      if (uint64_t{site} + kSiteWidth > code_size)
        return fail(ErrorCode::BadRelocation, reloc1->data_offset,
                    "@reloc1: group " + std::to_string(g) + " site " + hex(site) + " lies outside the code");
  return groups;
}

Result<uint32_t> entry_code_offset(const ProgramImage& image) {
  const Segment* code = image.segment(kCodeSegment);
  const uint32_t entry = image.header.entry_routine;
  // The header gives an image offset, the result is relative to the code: data at 0x400 and entry
  // 0x430 give 0x30. Testing entry < data_offset first keeps the subtraction from wrapping.
  if (!code || !code->stored || entry < code->data_offset || entry - code->data_offset >= code->stored_bytes().size())
    return fail(ErrorCode::BadHeader, static_cast<uint32_t>(HeaderField::EntryRoutine),
                "image header: entry routine " + hex(entry) + " lies outside the code");
  return entry - code->data_offset;
}

}  // namespace image
