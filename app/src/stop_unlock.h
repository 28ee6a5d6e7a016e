// The stop lock's hidden buffer of clicked digits.
#pragma once

#include <cstdint>

#include "services_client.h"

namespace app {

// Appends a digit (a const text) to the unlock entry; the write runs the
// unlock check.
void append_unlock_digit(const Client& c, uint32_t digit);

// The locked controls and the menu back, as the right code brings them.
void unlock_stop(const Client& c);

}  // namespace app
