// Writes the fuzz seed corpora: small valid images and unit tables.
//   write_corpus <tests/fuzz/corpus>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "image_fixture.h"

namespace {

// The temporary stream flushes and closes at the end of the statement, so the file is complete on
// return. The parent folder must already exist, because ofstream creates files but no directories.
void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_corpus <corpus directory>\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  using image::fixture::Shape;
  write(root / "image_fuzz" / "small.img", image::write_program_image(image::fixture::program_image()));
  image::ProgramImage reordered = image::fixture::program_image();
  // Exchanging two segments before writing gives the fuzzer a seed with the same segments as
  // small.img in another order.
  std::swap(reordered.segments[4], reordered.segments[5]);
  write(root / "image_fuzz" / "reloc1_inside.img", image::write_program_image(reordered));
  write(root / "unit_table_fuzz" / "small.form", image::write_unit_table(image::fixture::unit_table()));
  write(root / "unit_table_fuzz" / "all_kinds.form",
        image::write_unit_table(image::fixture::unit_table(Shape{.extra_units = 3, .png_size = 40})));
  return 0;
}
