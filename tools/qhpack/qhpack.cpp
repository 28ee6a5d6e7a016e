// qhpack: builds, appends and lists the runtime package behind an executable.
//   qhpack build OUT [--dir-number N] [--key HEX8] [--name NAME] [--level 0-9] FILES...
//   qhpack append EXE [--dir-number N] [--key HEX8] [--name NAME] [--level 0-9] FILES...
//   qhpack list EXE
// `build` writes the block and its trailer, exactly the bytes `append` adds.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/package.h"

namespace {

constexpr const char* kUsage =
    "usage: qhpack build OUT [--dir-number N] [--key HEX8] [--name NAME] [--level 0-9] FILES...\n"
    "       qhpack append EXE [--dir-number N] [--key HEX8] [--name NAME] [--level 0-9] FILES...\n"
    "       qhpack list EXE\n";

// An empty text stands for wrong usage and makes main print kUsage instead of an error line.
struct Failure {
  std::string text;
};
template <typename T>
using Result = bytes::Expected<T, Failure>;
using bytes::unexpected;

Result<std::vector<uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(Failure{path + ": cannot open"});
  std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return unexpected(Failure{path + ": cannot read"});
  return data;
}

// The mode decides whether old contents are replaced (trunc) or kept in front of the new bytes
// (app).
Result<bool> write_bytes(const std::string& path, const std::vector<uint8_t>& data, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffer, so the test below also catches errors that appear only then. A
  // failed open shows up there as well, since the stream stays in its failed state.
  out.close();
  if (!out) return unexpected(Failure{path + ": cannot write"});
  return true;
}

// Accepts numbers up to 0xFFFFFFFF that use up the whole text. Base 0 lets the prefix choose:
// "0x10" is 16 and "010" is 8.
std::optional<uint32_t> parse_number(std::string_view text, int base) {
  if (text.empty()) return std::nullopt;
  // strtoull needs a terminating NUL, which a string_view does not promise.
  std::string owned(text);
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(owned.c_str(), &end, base);
  // strtoull accepts a minus sign and wraps the result, so "-18446744073709551615" would come out
  // as 1 without the sign test.
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull || owned[0] == '-') return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The key as eight hex digits in storage order: "51485359" is bytes 51 48 53 59.
std::optional<launcher::Key> parse_key(std::string_view text) {
  auto value = text.size() == 8 ? parse_number(text, 16) : std::nullopt;
  if (!value) return std::nullopt;
  launcher::Key key{};
  // The highest byte goes first: i = 0 shifts by 24 and i = 3 by 0. The shift relies on a key of
  // four bytes.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(*value >> (8 * (3 - i)));
  return key;
}

// Options and file names after the command's first operand, in any order.
Result<launcher::PackageSpec> parse_spec(const std::vector<std::string_view>& args) {
  launcher::PackageSpec recipe;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option at the very end has no value, fails its own branch and falls through to the "--"
    // error below.
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--dir-number" && has_value) {
      // The increment consumes the value, so args[i] in the error text is the value and not the
      // option. A value that itself starts with "--" is taken as it is, and a repeated option
      // overrides the earlier one.
      auto number = parse_number(args[++i], 0);
      if (!number) return unexpected(Failure{"bad --dir-number: " + std::string(args[i])});
      recipe.directory_number = *number;
    } else if (args[i] == "--key" && has_value) {
      auto key = parse_key(args[++i]);
      if (!key) return unexpected(Failure{"bad --key (8 hex digits): " + std::string(args[i])});
      recipe.key = *key;
    } else if (args[i] == "--level" && has_value) {
      auto level = parse_number(args[++i], 10);
      if (!level || *level > 9) return unexpected(Failure{"bad --level (0 to 9): " + std::string(args[i])});
      recipe.level = static_cast<int>(*level);
    } else if (args[i] == "--name" && has_value) {
      recipe.directory_name = std::string(args[++i]);
    } else if (args[i].starts_with("--")) {
      return unexpected(Failure{"unknown or incomplete option: " + std::string(args[i])});
    } else {
      const std::string path(args[i]);
      auto data = read_file(path);
      if (!data) return unexpected(data.error());
      // The directory part is dropped: "out/lib/a.dll" is stored as "a.dll". Files keep their
      // order on the command line, and equal names are not merged here.
      recipe.files.push_back({std::filesystem::path(path).filename().string(), std::move(*data)});
    }
  }
  return recipe;
}

// Shared by build and append, so equal arguments go through the same steps for both.
Result<std::vector<uint8_t>> make_package(const std::vector<std::string_view>& args) {
  auto recipe = parse_spec(args);
  if (!recipe) return unexpected(recipe.error());
  auto package = launcher::write_package(*recipe);
  if (!package) return unexpected(Failure{package.error()});
  return std::move(*package);
}

Result<bool> build(const std::string& out, const std::vector<std::string_view>& args) {
  // The package is complete before the output is opened, so a bad option or an unreadable input
  // leaves an existing file untouched.
  auto package = make_package(args);
  if (!package) return unexpected(package.error());
  return write_bytes(out, *package, std::ios::trunc);
}

// A second package would leave the first inside the "executable image".
Result<bool> append(const std::string& exe, const std::vector<std::string_view>& args) {
  auto current = read_file(exe);
  if (!current) return unexpected(current.error());
  // The magic is looked for in the last four bytes of the executable, after the size test, because
  // last(4) needs that many. This comes before make_package, so a refused executable costs no
  // reading of the input files.
  if (current->size() >= launcher::kTrailerSize && launcher::starts_with_package_magic(std::span(*current).last(4))) {
    return unexpected(Failure{exe + ": already carries a runtime package"});
  }
  auto package = make_package(args);
  if (!package) return unexpected(package.error());
  // Opening with app adds the package after the existing bytes without rewriting them.
  return write_bytes(exe, *package, std::ios::app);
}

Result<bool> list(const std::string& exe) {
  auto file = read_file(exe);
  if (!file) return unexpected(file.error());
  auto package = launcher::read_package(*file);
  if (!package) return unexpected(Failure{exe + ": " + launcher::message_text(package.error())});
  const auto& key = package->key;
  std::printf("directory %s (%s, number 0x%08X)\nkey %02X%02X%02X%02X\n", package->directory.c_str(),
              package->stored_name.empty() ? "from the number" : "stored name", package->directory_number, key[0],
              key[1], key[2], key[3]);
  // The result may be empty; it then equals no index and no entry gets the mark.
  auto kernel = launcher::find_kernel(package->entries);
  for (size_t i = 0; i < package->entries.size(); ++i) {
    const auto& entry = package->entries[i];
    // The name is printed by its length, so it need not end in a NUL.
    std::printf("%10zu  %.*s%s\n", entry.data.size(), static_cast<int>(entry.name.size()), entry.name.data(),
                kernel == i ? "  (kernel library)" : "");
  }
  // Reported after the listing, so the entries are still shown for a package without a kernel
  // library, though the exit code is 1.
  if (!kernel) return unexpected(Failure{exe + ": " + launcher::message_text(launcher::Message::KernelNotFound)});
  return true;
}

Result<bool> run(const std::vector<std::string_view>& args) {
  // Each command needs a name and a target. Having no files after them is not a usage error for
  // build and append; it is left to write_package.
  if (args.size() < 2) return unexpected(Failure{""});
  const std::string target(args[1]);
  const std::vector<std::string_view> rest(args.begin() + 2, args.end());
  if (args[0] == "build") return build(target, rest);
  if (args[0] == "append") return append(target, rest);
  if (args[0] == "list" && rest.empty()) return list(target);
  return unexpected(Failure{""});
}

}  // namespace

int main(int argc, char** argv) {
  auto result = run(std::vector<std::string_view>(argv + 1, argv + argc));
  if (result) return 0;
  if (result.error().text.empty()) {
    std::fputs(kUsage, stderr);
  } else {
    std::fprintf(stderr, "qhpack: %s\n", result.error().text.c_str());
  }
  return 1;
}
