// qhsy-appimage: writes the countdown application's program image and the
// header of its constant offsets.
//   qhsy-appimage --assets DIR --pointer-size N --out FILE --header FILE
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "asset_files.h"
#include "program_definition.h"

namespace {

constexpr const char* kUsage = "usage: qhsy-appimage --assets DIR --pointer-size 4|8 --out FILE --header FILE\n";

struct Options {
  std::string assets, out, header;
  uint32_t pointer_size = 0;
};

// Reads the arguments as pairs of flag and value. A repeated flag keeps its last value, and an
// unknown one fails at once.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--assets")
      o.assets = value;
    else if (flag == "--out")
      o.out = value;
    else if (flag == "--header")
      o.header = value;
    else if (flag == "--pointer-size")
      o.pointer_size = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    else
      return false;
  }
  // argc counts the program name, so complete pairs make it odd: four flags give 9. The loop skips
  // a last flag that has no value, and this test rejects it. A pointer size with no leading digits
  // parses as 0 and is rejected too.
  return argc % 2 == 1 && !o.assets.empty() && !o.out.empty() && !o.header.empty() && o.pointer_size != 0;
}

// Write beside, then rename, so a build never sees half a file.
bool write_file(const std::filesystem::path& path, const void* data, size_t size) {
  std::error_code ec;
  // The result in ec is not looked at here: if the folder is still missing, the stream below fails
  // to open and the function returns false.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // The temporary name lies in the target's own folder, so the rename does not cross file systems.
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    // The inner block closes the stream before the rename, so the file is no longer open when it
    // gets its final name.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return false;
  }
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

}  // namespace

// Exits with 2 for bad arguments and 1 for a failed load, generation or write. Output starts after
// both the load and the generation have succeeded, so an error in either leaves existing output
// files alone.
int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto assets = app::load_assets(o.assets);
  if (!assets) {
    std::fprintf(stderr, "qhsy-appimage: %s\n", assets.error().c_str());
    return 1;
  }
  auto program = app::generate_program(*assets, o.pointer_size);
  if (!program) {
    std::fprintf(stderr, "qhsy-appimage: %s\n", program.error().c_str());
    return 1;
  }
  if (!write_file(o.out, program->image.data(), program->image.size()) ||
      !write_file(o.header, program->const_offsets_header.data(), program->const_offsets_header.size())) {
    std::fprintf(stderr, "qhsy-appimage: cannot write %s or %s\n", o.out.c_str(), o.header.c_str());
    return 1;
  }
  return 0;
}
