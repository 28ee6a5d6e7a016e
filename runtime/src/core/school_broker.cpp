// The school's broker: with `broker` set the room joins it on libmosquitto's
// thread, says its state there and takes the school page's commands, which
// reach the window's thread as the phone page's do. Without it nothing
// connects.
#include <cstdio>

#include "runtime_core.h"
#include "trace.h"

namespace runtime {

void Runtime::start_broker() {
  if (!broker::broker_wanted(settings_)) return;
  // The countdown goes on without it.
  const auto off = [](const std::string& why) {
    std::fprintf(stderr, "The school's broker is off: %s\n", why.c_str());
    trace_line("broker failed");
  };
  auto options = broker::broker_options(settings_, broker::this_host_name());
  if (!options) return off(options.error());
  auto link = broker::BrokerLink::start(std::move(*options), room_snapshot(),
                                        [this](remote::Command c) { queue_remote_command(std::move(c)); });
  if (!link) return off(link.error());
  broker_ = std::move(*link);
}

}  // namespace runtime
