/*
 * Takes a program from its command line to a running window and returns the process's exit code.
 * Requests that only print something end early; otherwise the settings shape the backend, the
 * backend and settings shape the menu, and all of them go to run_image. Each failure is told to
 * the user through the platform's callbacks before its own exit code is returned.
 */
#include "program_start.h"

#include "links.h"
#include "program_menu.h"
#include "secrets.h"

namespace runtime {

presentation::Options presentation_options(const Settings& settings) {
  presentation::Options out;
  out.display = settings.text("display");
  out.mirror = settings.flag("mirror");
  out.scale = settings.factor("scale");
  return out;
}

namespace {

// "control: URL" and "view: URL", for scripts and administrators.
bytes::Expected<std::string, std::string> remote_links(const Settings& settings, const std::string& state_directory) {
  // Needs no window or running server: it uses the same secrets loader, host and port setting as
  // the server does when it starts.
  const Settings::Reach reach = settings.remote_reach();
  if (reach == Settings::Reach::Off)
    return bytes::unexpected(std::string("Remote control is off: set remote = local or lan"));
  auto secrets = remote::load_or_create_secrets(state_directory);
  if (!secrets) return bytes::unexpected("Cannot make the remote links: " + secrets.error());
  const std::string host = remote::reachable_host(reach == Settings::Reach::Lan);
  const uint16_t port = settings.remote_port();
  return "control: " + remote::page_link(host, port, "control", secrets->control) + "\n" +
         "view: " + remote::page_link(host, port, "view", secrets->view) + "\n";
}

}  // namespace

int start_program(const StartPlatform& p) {
  auto command_line = parse_command_line(p.args);
  if (!command_line) {
    p.tell(command_line.error() + "\n\n" + usage_text(), true);
    return kBadCommandLineExitCode;
  }
  // Help and version are answered before the settings are loaded, so a settings file that does not
  // read cannot block them.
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
  if (command_line->action == CommandLine::Action::RemoteLinks) {
    // A platform may leave state_directory unset; calling an empty std::function would throw, so
    // an empty path is passed instead.
    auto links = remote_links(*settings, p.state_directory ? p.state_directory() : std::string());
    if (!links) {
      p.fail(links.error());
      return kBadSettingsExitCode;
    }
    p.tell(*links, false);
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
  // Must be built before the next statement moves the settings away.
  std::vector<MenuEntry> menu = program_menu(*backend, *settings);
  return run_image(*backend, {p.image, *p.image_size}, p.resolver, p.exit_hook,
                   RunOptions{std::move(*settings), std::move(menu)});
}

}  // namespace runtime
