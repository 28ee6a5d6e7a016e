// The Windows executable's entry point. Like the Linux one it reads no
// command line, and a launcher that fails exits with kFailureExitCode once
// its message box is closed, so a script can tell failure from success.
#include <windows.h>

#include "launcher/launcher.h"
#include "launcher/win32_platform.h"

// Provided by the application's image object.
extern "C" const unsigned char qhsy_program_image[];

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  launcher::Win32Platform platform(instance);
  return launcher::run_launcher(platform, qhsy_program_image).exit_code;
}
