// The remote links: the address a phone reaches this PC at and the page's
// URL carrying a secret in its fragment.
#include "links.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace runtime::remote {
namespace {

// Four decimal numbers 0-255 without leading zeros, joined by dots.
bool is_dotted_ipv4(const std::string& text) {
  size_t at = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0 && (at >= text.size() || text[at++] != '.')) return false;
    const size_t start = at;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
      value = value * 10 + (text[at++] - '0');
    const size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
  }
  return at == text.size();
}

// Whether a socket can be bound to the address: only one of this machine's
// own can be.
bool is_own_address(const std::string& text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

TEST(Links, PageLinksCarryTheRoleAndSecretInTheFragment) {
  struct Case {
    std::string host;
    uint16_t port;
    std::string role;
    std::string link;
  };
  const Case cases[] = {
      {"127.0.0.1", 8765, "control", "http://127.0.0.1:8765/#control=AbCdEfGhIjKlMnOpQrStUv-_"},
      {"192.168.1.20", 80, "view", "http://192.168.1.20:80/#view=AbCdEfGhIjKlMnOpQrStUv-_"},
      {"10.0.0.1", 65535, "view", "http://10.0.0.1:65535/#view=AbCdEfGhIjKlMnOpQrStUv-_"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_link(c.host, c.port, c.role, "AbCdEfGhIjKlMnOpQrStUv-_"), c.link);
}

TEST(Links, HostsAreLoopbackOrThisPcsIpv4Address) {
  EXPECT_EQ(reachable_host(false), "127.0.0.1");
  // Whatever the machine's network, the answer is one of its own addresses
  // as a browser takes it in a URL; 127.0.0.1 when it has no network.
  const std::string lan = reachable_host(true);
  EXPECT_TRUE(is_dotted_ipv4(lan)) << lan;
  EXPECT_TRUE(is_own_address(lan)) << lan;
}

TEST(Links, Ipv4CheckerAcceptsOnlyDottedQuads) {
  for (const char* good : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "192.168.10.2"})
    EXPECT_TRUE(is_dotted_ipv4(good)) << good;
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1..2.3", "a.b.c.d", "::1", "1.2.3.4 "})
    EXPECT_FALSE(is_dotted_ipv4(bad)) << bad;
}

}  // namespace
}  // namespace runtime::remote
