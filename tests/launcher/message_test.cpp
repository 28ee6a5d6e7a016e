// The launcher's texts, word for word as the user sees them: the eleven the
// system fixes and the two our checks add.
#include <gtest/gtest.h>

#include <string>

#include "launcher/message.h"

namespace launcher {
namespace {

// Checks the wording against literals written out here, so changing a text in the launcher must be
// matched by a deliberate change in this list.
TEST(Messages, EveryTextWordForWord) {
  // The loop covers only what is listed, so a new Message value goes untested until it gets a row.
  const std::pair<Message, const char*> texts[] = {
      {Message::CantOpenFile, "Can't open file!"},
      {Message::InvalidData, "Invalid data in the file!"},
      {Message::FailedToReadData, "Failed to read data from the file!"},
      {Message::InsufficientMemory, "Insufficient memory!"},
      {Message::FailedToReadBlock, "Failed to read file or invalid data in file!"},
      {Message::CantRetrieveTempDirectory, "Can't retrieve the temporary directory!"},
      {Message::FailedToDecompress, "Failed to decompress data!"},
      {Message::KernelNotFound, "Not found the kernel library!"},
      {Message::FailedToLoadKernel, "Failed to load kernel library!"},
      {Message::KernelInvalid, "The kernel library is invalid!"},
      {Message::KernelInterfaceInvalid, "The interface of kernel library is invalid!"},
      {Message::UnsafeDirectory, "The extraction directory is not safe to use!"},
      {Message::PathTooLong, "The path of a runtime file is too long!"},
  };
  // Wrapping the text in std::string makes the comparison one of characters; two const char*
  // values would be compared by address.
  for (auto [message, text] : texts) EXPECT_EQ(std::string(message_text(message)), text);
  EXPECT_EQ(std::string(kMessageCaption), "Error");
}

}  // namespace
}  // namespace launcher
