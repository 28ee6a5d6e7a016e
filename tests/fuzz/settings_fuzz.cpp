// The settings reader over any text: libinih's entries with their lines, then
// every key and value checked as a settings file's are. Nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/settings.h"
#include "settings/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > runtime::settings::kMaxSettingsFileBytes) return 0;
  auto entries = runtime::settings::parse_ini_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) return 0;
  runtime::SettingsEnvironment env;
  env.default_file = "settings.ini";
  env.read_ini =
      [&entries](const std::string&) -> bytes::Expected<std::optional<std::vector<runtime::IniEntry>>, std::string> {
    return std::optional<std::vector<runtime::IniEntry>>(*entries);
  };
  auto settings = runtime::load_settings(runtime::CommandLine{}, env);
  if (settings) (void)settings->describe();
  return 0;
}
