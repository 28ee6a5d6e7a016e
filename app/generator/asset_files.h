// The asset files the image carries, read from the assets folder (host side).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bytes/expected.h"

namespace app {

using Bytes = std::vector<uint8_t>;

struct Assets {
  Bytes lcd_font;
  Bytes alarm_signal;
  Bytes alarm_announcement;
  std::map<std::string, Bytes> pictures;  // by path relative to the assets folder
};

// Every file the image needs, relative to the assets folder.
std::vector<std::string> asset_paths();

// Reads them all; the error names the first file that could not be read.
bytes::Expected<Assets, std::string> load_assets(const std::filesystem::path& folder);

}  // namespace app
