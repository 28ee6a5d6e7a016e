#include "launcher/launcher.h"

#include <string>
#include <utility>

#include "launcher/package.h"

namespace launcher {
namespace {

using bytes::unexpected;
template <typename T>
using Step = bytes::Expected<T, Message>;

// Closes the own file on every path out of read_block.
struct OpenFile {
  Platform& platform;
  ~OpenFile() { platform.close_file(); }
};

[[nodiscard]] bool read_exactly(Platform& platform, std::span<uint8_t> out) {
  auto count = platform.read(out);
  return count && *count == out.size();
}

// Trailer, then the whole block with one read.
Step<OwnedBytes> read_block(Platform& platform) {
  if (!platform.open_file(platform.own_path())) return unexpected(Message::CantOpenFile);
  OpenFile open{platform};
  auto trailer_position = platform.seek_from_end(-static_cast<int64_t>(kTrailerSize));
  if (!trailer_position || *trailer_position < kMinTrailerPosition) return unexpected(Message::InvalidData);
  std::array<uint8_t, kTrailerSize> trailer{};
  if (!read_exactly(platform, trailer)) return unexpected(Message::FailedToReadData);
  auto block_size = read_trailer(trailer, *trailer_position);
  if (!block_size) return unexpected(block_size.error());
  auto block = allocate_bytes(*block_size);
  if (!block) return unexpected(Message::InsufficientMemory);
  if (!platform.seek_from_end(-static_cast<int64_t>(kTrailerSize + *block_size)) ||
      !read_exactly(platform, block->span()) || !starts_with_package_magic(block->span())) {
    return unexpected(Message::FailedToReadBlock);
  }
  return std::move(*block);
}

struct Directory {
  std::string path;  // with its separator
  bool made = true;  // false: it could not be made, and nothing goes there
};

// Creates the extraction directory and refuses one that someone else could
// change under us (a planted symlink or a foreign directory in a shared /tmp).
// One that cannot be made is no failure yet: as on a system that reports
// nothing here, it shows up as a kernel library that cannot be loaded.
Step<Directory> prepare_directory(Platform& platform, const std::string& temp, const std::string& name) {
  const std::string directory = temp + name;
  if (directory.size() + 1 > platform.max_path()) return unexpected(Message::PathTooLong);
  platform.create_directory(directory);
  const DirectoryState state = platform.directory_state(directory);
  if (state == DirectoryState::Unsafe) return unexpected(Message::UnsafeDirectory);
  return Directory{directory + platform.path_separator(), state == DirectoryState::Usable};
}

// A struct rather than the bare pointer: an Expected of a function pointer
// trips -Wshadow in its constructor.
struct Handoff {
  EntryFunction entry;
};

// Every file is written before the kernel is looked for, so a table without
// one still leaves all its files on disk.
Step<Handoff> extract_and_load(Platform& platform) {
  auto block = read_block(platform);
  if (!block) return unexpected(block.error());
  auto temp = platform.temp_folder();
  if (!temp) return unexpected(Message::CantRetrieveTempDirectory);
  auto contents = unscramble_block(block->span());
  if (!contents) return unexpected(contents.error());
  auto name = contents->directory_name.empty() ? platform.numbered_directory_name(contents->directory_number)
                                               : std::string(contents->directory_name);
  auto directory = prepare_directory(platform, *temp, name);
  if (!directory) return unexpected(directory.error());
  auto table = inflate_table(contents->stream, contents->table_size);
  if (!table) return unexpected(table.error());
  block->data.reset();

  if (table->size == 0) return unexpected(Message::KernelNotFound);
  auto entries = walk_table(table->span());
  if (!entries) return unexpected(entries.error());
  const std::string& path = directory->path;
  for (const auto& entry : *entries) {
    if (path.size() + entry.name.size() > platform.max_path()) return unexpected(Message::PathTooLong);
  }
  if (directory->made)
    for (const auto& entry : *entries) platform.write_file(path, entry.name, entry.data);

  auto kernel = find_kernel(*entries);
  if (!kernel) return unexpected(Message::KernelNotFound);
  if (!directory->made) return unexpected(Message::FailedToLoadKernel);
  void* library = platform.load_library(path + std::string((*entries)[*kernel].name));
  if (!library) return unexpected(Message::FailedToLoadKernel);
  void* symbol = platform.find_symbol(library, kGetNewSockName);
  if (!symbol) return unexpected(Message::KernelInvalid);
  auto get_new_sock = reinterpret_cast<GetNewSock>(symbol);
  auto entry = get_new_sock(kInterfaceNumber);
  if (entry == 0) return unexpected(Message::KernelInterfaceInvalid);
  return Handoff{reinterpret_cast<EntryFunction>(entry)};
}

}  // namespace

std::string Platform::numbered_directory_name(uint32_t number) {
  BlockContents numbered;
  numbered.directory_number = number;
  return directory_name(numbered);
}

Outcome run_launcher(Platform& platform, const unsigned char* image) {
  // The block and the table are released when extract_and_load returns,
  // before any message is shown and before the runtime starts.
  auto handoff = extract_and_load(platform);
  if (!handoff) {
    platform.show_message(message_text(handoff.error()), kMessageCaption);
    return {handoff.error(), kFailureExitCode};
  }
  return {std::nullopt, handoff->entry(image)};
}

}  // namespace launcher
