/*
 * Builds the link under which the page is opened, from this PC or from the local network.
 * reachable_host picks the host and page_link joins it with the port, role and secret. The search
 * for a network address is written once for Windows and once for other systems, and both return an
 * empty string when they find none.
 */
#include "links.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>
#else
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace runtime::remote {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

// The address must be an IPv4 one. It is copied because a sockaddr may not be aligned for
// sockaddr_in; sin_addr is in network byte order, so its first byte in memory is the first part on
// any machine.
std::string dotted(const sockaddr* address) {
  sockaddr_in ipv4;
  std::memcpy(&ipv4, address, sizeof ipv4);
  unsigned char bytes[4];
  std::memcpy(bytes, &ipv4.sin_addr, sizeof bytes);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
         std::to_string(bytes[3]);
}

std::string first_lan_address() {
#ifdef _WIN32
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The adapters may grow between the call that sizes the buffer and the next.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    // When the buffer is too small, the call writes the size it needs into size, and the next
    // round resizes to that.
    result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // This also covers a third overflow in a row, which leaves the error in result.
  if (result != NO_ERROR) return "";
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next)
      if (unicast->Address.lpSockaddr && unicast->Address.lpSockaddr->sa_family == AF_INET)
        return dotted(unicast->Address.lpSockaddr);
  }
  return "";
#else
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  // The loop ends through found and not through a return, so that the list is freed below. An
  // interface without an address has a null ifa_addr, hence the test before it is read.
  for (const ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next)
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP) &&
        !(entry->ifa_flags & IFF_LOOPBACK))
      found = dotted(entry->ifa_addr);
  freeifaddrs(list);
  return found;
#endif
}

}  // namespace

std::string reachable_host(bool lan) {
  // Loopback is also the fallback below when no network address is found; the link then works on
  // this PC only.
  if (!lan) return kLoopback;
  std::string address = first_lan_address();
  return address.empty() ? kLoopback : address;
}

// A browser does not send the part after # to the server, so the role and secret stay out of the
// request. The pieces are joined as they are and must already be fit for a URL.
std::string page_link(std::string_view host, uint16_t port, std::string_view role, std::string_view secret) {
  std::string link = "http://";
  link.append(host).append(":").append(std::to_string(port)).append("/#").append(role).append("=").append(secret);
  return link;
}

}  // namespace runtime::remote
