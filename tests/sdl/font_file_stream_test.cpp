#include "font_file_stream.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace runtime::surface {
namespace {

namespace fs = std::filesystem;

// Every read of the stream gives the file's own bytes, wherever it starts:
// inside one block, across blocks, straight through for a whole table, and
// cut short at the end.
TEST(FontFileStream, ReadsGiveTheFilesBytesAtEveryOffset) {
  const fs::path path = fs::path(::testing::TempDir()) / ("font_file_" + std::to_string(::getpid()));
  std::string bytes(40000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  SDL_RWops* rw = open_font_file(path.string());
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(SDL_RWsize(rw), 40000);
  struct Read {
    Sint64 at;
    size_t count;
  };
  // Jumping about like a glyph load, with more places than the stream keeps blocks.
  const std::vector<Read> reads = {{0, 12},    {4090, 12}, {20000, 4},  {100, 2},   {8190, 5000}, {39990, 100},
                                   {12288, 1}, {4095, 1},  {30000, 16}, {16000, 3}, {24000, 3},   {28000, 3},
                                   {32000, 3}, {36000, 3}, {100, 8},    {0, 40000}, {40000, 1}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.at);
    ASSERT_EQ(SDL_RWseek(rw, r.at, RW_SEEK_SET), r.at);
    std::string got(r.count, '\0');
    const size_t n = SDL_RWread(rw, got.data(), 1, r.count);
    const size_t expected = std::min<size_t>(r.count, bytes.size() - static_cast<size_t>(r.at));
    ASSERT_EQ(n, expected);
    EXPECT_EQ(got.substr(0, n), bytes.substr(static_cast<size_t>(r.at), n));
    EXPECT_EQ(SDL_RWtell(rw), r.at + static_cast<Sint64>(n));
  }
  // Items of a size: only whole ones count.
  SDL_RWseek(rw, -10, RW_SEEK_END);
  char items[12];
  EXPECT_EQ(SDL_RWread(rw, items, 4, 3), 2u);
  EXPECT_EQ(SDL_RWseek(rw, -1, RW_SEEK_SET), -1);
  EXPECT_EQ(SDL_RWwrite(rw, items, 1, 1), 0u);
  SDL_RWclose(rw);
  fs::remove(path);
}

TEST(FontFileStream, AMissingFileIsRefused) {
  EXPECT_EQ(open_font_file("/nonexistent/face.ttf"), nullptr);
  EXPECT_NE(std::string(SDL_GetError()), "");
}

// A read the system fails (here: a directory opened as a font) is an error,
// for a whole table and for a few bytes alike, never a short read of garbage.
TEST(FontFileStream, AFailedReadIsAnErrorNotAShortRead) {
  const fs::path dir = fs::temp_directory_path() / "qhsy-font-dir";
  fs::create_directories(dir);
  SDL_RWops* rw = open_font_file(dir.string());
  ASSERT_NE(rw, nullptr);
  std::vector<char> table(8192);
  for (size_t size : {table.size(), size_t{12}}) {
    SDL_ClearError();
    EXPECT_EQ(SDL_RWread(rw, table.data(), 1, size), 0u) << size;
    EXPECT_NE(std::string(SDL_GetError()).find("qhsy-font-dir"), std::string::npos) << size;
  }
  SDL_RWclose(rw);
  fs::remove(dir);
}

}  // namespace
}  // namespace runtime::surface
