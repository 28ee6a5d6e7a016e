// UTF-8 to GBK for the texts the generator stores in the image (host side).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// std::nullopt when a character has no GBK form.
[[nodiscard]] std::optional<std::string> utf8_to_gbk(std::string_view utf8);

}  // namespace app
