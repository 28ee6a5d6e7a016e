/*
 * Takes a program from its arguments to its exit code: command line, settings, backend, image. A
 * step that fails reports it and ends the start with an exit code. Help and version are answered
 * before the settings are loaded, so bad settings cannot block them, and the settings are printed
 * before a backend is made, so that needs no display.
 */
#include "program_start.h"

#include <charconv>

#include "program_menu.h"

namespace runtime {

presentation::Options presentation_options(const Settings& settings) {
  presentation::Options out;
  out.display = settings.canonical("display");
  out.mirror = settings.canonical("mirror") == "1";
  const std::string scale = settings.canonical("scale");
  // from_chars leaves out.scale untouched when the text does not begin with a number, so the
  // default of Options stays.
  std::from_chars(scale.data(), scale.data() + scale.size(), out.scale);
  return out;
}

int start_program(const StartPlatform& p) {
  auto command_line = parse_command_line(p.args);
  if (!command_line) {
    p.tell(command_line.error() + "\n\n" + usage_text(), true);
    return kBadCommandLineExitCode;
  }
  switch (command_line->action) {
    case CommandLine::Action::Help: p.tell(usage_text(), false); return 0;
    case CommandLine::Action::Version: p.tell(version_text(), false); return 0;
    default: break;
  }
  auto settings = load_settings(*command_line, p.settings);
  if (!settings) {
    p.fail("Cannot start: " + settings.error());
    return kBadSettingsExitCode;
  }
  if (command_line->action == CommandLine::Action::PrintSettings) {
    p.tell(settings->describe(), false);
    return 0;
  }

  std::unique_ptr<Backend> backend = p.make_backend(presentation_options(*settings));
  if (!backend) {
    p.fail("Cannot run the program: no display to show its window on");
    return kLoadFailedExitCode;
  }
  if (!p.image || !p.image_size) {
    p.fail("Cannot run the program: the executable does not tell the program image's size");
    return kLoadFailedExitCode;
  }
  // The menu is given the settings, so it must be built before they are moved into RunOptions.
  std::vector<MenuEntry> menu = program_menu(*backend, *settings);
  return run_image(*backend, {p.image, *p.image_size}, p.resolver, p.exit_hook,
                   RunOptions{std::move(*settings), std::move(menu)});
}

}  // namespace runtime
