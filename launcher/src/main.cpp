// The executable's entry point. The product reads no command line: it only
// unpacks and starts the runtime that travels behind it.
#include "launcher/launcher.h"
#include "launcher/posix_platform.h"

// Provided by the application's image object.
extern "C" const unsigned char qhsy_program_image[];

int main() {
  launcher::PosixPlatform platform;
  return launcher::run_launcher(platform, qhsy_program_image).exit_code;
}
