// The Windows executable's entry point. Like the Linux one it reads no
// command line; it returns 0 in every case, as the process's exit code when
// the runtime does not end the process itself.
#include <windows.h>

#include "launcher/launcher.h"
#include "launcher/win32_platform.h"

// Provided by the application's image object.
extern "C" const unsigned char qhsy_program_image[];

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  launcher::Win32Platform platform(instance);
  static_cast<void>(launcher::run_launcher(platform, qhsy_program_image));
  return 0;
}
