// The remote links a user opens: the address this PC is reached at, and the
// page's URL with a secret in its fragment (a fragment never reaches a server
// or its log).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime::remote {

// 127.0.0.1 for a timer that listens on the loopback only; otherwise this
// PC's first IPv4 address on an interface that is up and not the loopback,
// or 127.0.0.1 where it has none.
std::string reachable_host(bool lan);

// http://HOST:PORT/#control=SECRET or #view=SECRET.
std::string page_link(std::string_view host, uint16_t port, std::string_view role, std::string_view secret);

}  // namespace runtime::remote
