// An INI text read by libinih into entries that carry their lines: what the
// settings file reader does once it has the file's bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bytes/expected.h"
#include "runtime/settings.h"

namespace runtime::settings {

// The longest settings file read; a longer one is refused, not truncated.
inline constexpr size_t kMaxSettingsFileBytes = 1 << 20;

bytes::Expected<std::vector<IniEntry>, std::string> parse_ini_text(std::string_view text);

}  // namespace runtime::settings
