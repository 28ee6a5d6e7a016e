/*
 * Maps each Message to the fixed text shown to the user, using its value as an index into one
 * table.
 */
#include "launcher/message.h"

#include <array>
#include <cstddef>

namespace launcher {
namespace {

// Indexed by Message, in its order.
constexpr std::array<const char*, 13> kTexts = {
    "Can't open file!",
    "Invalid data in the file!",
    "Failed to read data from the file!",
    "Insufficient memory!",
    "Failed to read file or invalid data in file!",
    "Can't retrieve the temporary directory!",
    "Failed to decompress data!",
    "Not found the kernel library!",
    "Failed to load kernel library!",
    "The kernel library is invalid!",
    "The interface of kernel library is invalid!",
    "The extraction directory is not safe to use!",
    "The path of a runtime file is too long!",
};
// Ties the table's length to the last enumerator; a Message added after PathTooLong must be named
// here instead. The order of the texts is not checked.
static_assert(kTexts.size() == static_cast<size_t>(Message::PathTooLong) + 1);

}  // namespace

const char* message_text(Message message) { return kTexts[static_cast<size_t>(message)]; }

}  // namespace launcher
