// qhimage: look into a program image.
//   qhimage dump FILE [--json]   everything the image holds, decoded
//   qhimage verify FILE          every check; "ok" and a summary, or the error
// FILE is a raw image or an ELF/PE executable with a .qhimg section.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "dump.h"
#include "executable_section.h"
#include "image/program_image.h"

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;

int usage() {
  std::cerr << "usage: qhimage dump FILE [--json]\n       qhimage verify FILE\n";
  return kUsage;
}

void print_error(const std::string& where, const image::Error& e) {
  char offset[24];
  std::snprintf(offset, sizeof offset, "0x%llX", static_cast<unsigned long long>(e.offset));
  std::cerr << "qhimage: " << where << ": " << e.message << " (at " << offset << ")\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool dump = !args.empty() && args[0] == "dump";
  const bool json = dump && args.size() == 3 && args[2] == "--json";
  if (args.size() < 2 || !(dump || args[0] == "verify") || args.size() != (json ? 3u : 2u)) return usage();

  std::ifstream in(args[1], std::ios::binary);
  if (!in) {
    std::cerr << "qhimage: cannot open " << args[1] << "\n";
    return kFailed;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto located = qhimage::locate_image(file);
  if (!located) {
    std::cerr << "qhimage: " << args[1] << ": " << located.error() << "\n";
    return kFailed;
  }
  auto img = image::read_program_image(located->image);
  if (!img) {
    print_error(args[1] + " (" + located->where + ")", img.error());
    return kFailed;
  }
  if (dump) {
    const qhimage::Report report = qhimage::dump_image(*img);
    std::cout << (json ? report.as_json() : "image: " + located->where + "\n" + report.as_text());
    return 0;
  }
  auto summary = qhimage::verify_image(*img);
  if (!summary) {
    print_error(args[1], summary.error());
    return kFailed;
  }
  std::cout << "ok\n" << *summary << " (" << located->where << ")\n";
  return 0;
}
