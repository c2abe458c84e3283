/*
 * Decides before any window exists whether the program ends now and with which status. Handle
 * reads the arguments in order: the first help or version flag answers on standard output and
 * returns 0, and the last -platform value is kept for TDisplayCheck. When no display can be used,
 * a hint goes to standard error. Nothing is printed when the program is to go on.
 */
#include "app/CommandLine.h"

#include <string>

#include "app/BuildConfig.h"
#include "app/DisplayCheck.h"
#include "platform/core/Translation.h"
#include "platform/files/XdgDirs.h"

namespace {

std::string OrUnknown(const std::string& folder) {
    // An empty folder is shown as a translated note, so the file paths below do not start with a
    // bare "/purlox".
    return folder.empty() ? Tr("(no home folder)") : folder;
}

}  // namespace

void TCommandLine::WriteHelp(std::ostream& out) {
    const std::string config = OrUnknown(TXdgDirs::ConfigHome());
    const std::string data = OrUnknown(TXdgDirs::DataHome());
    // Columns and line breaks are the translator's: the text is whole here.
    out << TrFormat(
        "Usage: purlox [--help | --version]\n"
        "\n"
        "Purlox empties a POP3 mailbox with one button: type the mail server, your\n"
        "user id and your password, confirm, and it deletes every message in the\n"
        "mailbox. It is a desktop program and needs a display (X11 or Wayland).\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this text and end\n"
        "  -v, --version  show the version and end\n"
        "\n"
        "Files:\n"
        "  settings         {0}/purlox/HKEY_CURRENT_USER.reg\n"
        "  password key     {1}/purlox/protection.key (only with \"Remember the password\")\n"
        "  start at log-on  {0}/autostart/Vexmar.desktop (File > \"Auto-run at startup\")\n"
        "The folders follow XDG_CONFIG_HOME and XDG_DATA_HOME (by default ~/.config\n"
        "and ~/.local/share).\n",
        config, data);
}

std::optional<int> TCommandLine::Handle(int argc, char* argv[], std::ostream& out, std::ostream& err) {
    std::optional<std::string> platformOption;
    // Help or version wins wherever it stands, even after a -platform that would have failed the
    // display check.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            WriteHelp(out);
            return 0;
        }
        if (argument == "--version" || argument == "-v") {
            out << "Purlox " << PurloxVersion << "\n";
            return 0;
        }
        // Qt's own option, which takes the place of QT_QPA_PLATFORM.
        if ((argument == "-platform" || argument == "--platform") && i + 1 < argc) {
            // The value is consumed here, so it is not read as a flag itself. A later -platform
            // overrides an earlier one, and a -platform with nothing after it is ignored.
            platformOption = argv[++i];
        }
    }
    if (const std::optional<std::string> problem = TDisplayCheck::Problem(platformOption)) {
        err << TrFormat(
            "Purlox is a desktop program and there is no display here ({0}).\n"
            "To run it on a virtual display:  xvfb-run -a {1}\n",
            *problem, argc > 0 ? argv[0] : "purlox");
        return NoDisplayStatus;
    }
    return std::nullopt;
}
