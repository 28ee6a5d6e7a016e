// The remote links' two secrets: control (commands and state) and view (state
// only). Kept in the per-user state folder, readable by the user alone, and
// never written anywhere else.
#pragma once

#include <string>
#include <string_view>

#include "bytes/expected.h"

namespace runtime::remote {

struct Secrets {
  std::string control;
  std::string view;
};

// 144 random bits each, as URL-safe base64 (24 characters).
Secrets new_secrets();

// The secrets kept in dir's remote-secrets file, made there when it is
// missing; an error names the file and why it cannot be used (another
// user's, readable by others, malformed).
bytes::Expected<Secrets, std::string> load_or_create_secrets(const std::string& dir);
// New secrets replace the kept ones: links with the old ones stop working.
bytes::Expected<Secrets, std::string> renew_secrets(const std::string& dir);

// Equal texts, in a time that depends on the given text's length alone.
bool same_secret(std::string_view given, std::string_view kept);

}  // namespace runtime::remote
