// The pages the timer serves, built into the runtime: the phone's from
// remote/page/, the school's from broker/school/.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace runtime::remote {

struct PageFile {
  std::string_view path;          // "/", "/page.js", "/school/"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string_view body;
};

std::span<const PageFile> page_files();

}  // namespace runtime::remote
