/*
 * Reads the font, the two alarm sounds and the button pictures into memory, one whole file at a
 * time. The path list and the loader take the picture names from the window's button table, so a
 * picture added there reaches both. Loading stops at the first file that fails and returns its
 * message instead of a partly filled set.
 */
#include "asset_files.h"

#include <fstream>
#include <iterator>

#include "window_definition.h"

namespace app {

namespace {

constexpr const char* kLcdFont = "font/LCD-BOLD.TTF";
constexpr const char* kAlarmSignal = "sounds/alarm-signal.wav";
constexpr const char* kAlarmAnnouncement = "sounds/alarm-announcement.wav";

bytes::Expected<Bytes, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return bytes::unexpected("cannot open " + path.string());
  // The extra parentheses keep this line from being parsed as a function declaration.
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return bytes::unexpected("cannot read " + path.string());
  return data;
}

}  // namespace

std::vector<std::string> asset_paths() {
  std::vector<std::string> paths = {kLcdFont, kAlarmSignal, kAlarmAnnouncement};
  for (const auto& picture : picture_paths()) paths.push_back(picture);
  return paths;
}

bytes::Expected<Assets, std::string> load_assets(const std::filesystem::path& folder) {
  Assets assets;
  struct Fixed {
    const char* path;
    Bytes* into;
  };
  // Pairs each fixed path with the member it fills; a further fixed file needs a row here and an
  // entry in asset_paths().
  for (const Fixed& f : {Fixed{kLcdFont, &assets.lcd_font}, Fixed{kAlarmSignal, &assets.alarm_signal},
                         Fixed{kAlarmAnnouncement, &assets.alarm_announcement}}) {
    auto data = read_file(folder / f.path);
    if (!data) return bytes::unexpected(data.error());
    *f.into = std::move(*data);
  }
  for (const auto& picture : picture_paths()) {
    auto data = read_file(folder / picture);
    if (!data) return bytes::unexpected(data.error());
    assets.pictures.emplace(picture, std::move(*data));
  }
  return assets;
}

}  // namespace app
