/*
 * Predicts whether Qt can open a windowing platform before QApplication exists. Problem takes the
 * platform list from -platform, from QT_QPA_PLATFORM or from a Wayland-then-xcb default. It skips
 * platforms with no installed plugin and returns nothing at the first one that looks usable. For
 * xcb it probes a local X socket; a Wayland name needs only WAYLAND_DISPLAY. Otherwise it returns
 * the first problem it recorded.
 */
#include "app/DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/core/Translation.h"

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// One attempt to connect to a Unix socket (a name starting with '\0' is in the abstract namespace).
bool SocketAnswers(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must be shorter than sun_path; a name that long or longer counts as not answering.
    if (name.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The length counts only the name's bytes, as an abstract name needs, since every byte up to
    // the length belongs to it.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return connected;
}

bool NeedsNoDisplay(const std::string& platform) {
    // Any name other than xcb that does not start with "wayland" (offscreen, for one) draws
    // without a display.
    return platform != "xcb" && platform.rfind("wayland", 0) != 0;
}

}  // namespace

std::vector<std::string> TDisplayCheck::RequestedPlatforms(const std::optional<std::string>& platformOption) {
    const std::string requested = platformOption ? *platformOption : Variable("QT_QPA_PLATFORM");
    if (requested.empty()) {
        return {"wayland", "xcb"};
    }
    std::vector<std::string> platforms;
    std::size_t start = 0;
    // The <= lets an empty item after a trailing ';' be visited and dropped. For "xcb;wayland:x=1"
    // the loop yields xcb, then wayland, and stops at start 16.
    while (start <= requested.size()) {
        std::size_t end = requested.find(';', start);
        if (end == std::string::npos) {
            end = requested.size();
        }
        // "name:option=value,...": the options are the plugin's business.
        const std::string item = requested.substr(start, end - start);
        const std::string name = item.substr(0, item.find(':'));
        if (!name.empty()) {
            platforms.push_back(name);
        }
        start = end + 1;
    }
    return platforms;
}

bool TDisplayCheck::HasPlugin(const std::string& platform) {
    const std::string folder = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms/";
    std::error_code error;
    // The error_code overload keeps an unreadable plugins folder from throwing; such a folder
    // reads as no plugin.
    return std::filesystem::exists(folder + "libq" + platform + ".so", error);
}

bool TDisplayCheck::LocalX11DisplayAnswers(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    // The abstract-namespace socket is tried first, then the file under /tmp.
    return SocketAnswers(std::string(1, '\0') + path) || SocketAnswers(path);
}

std::optional<std::string> TDisplayCheck::X11Problem() {
    const std::string display = Variable("DISPLAY");
    if (display.empty()) {
        return Tr("DISPLAY is not set");
    }
    // "[host]:number[.screen]": only a display on this machine is tried; a
    // remote one (an ssh forwarding, say) is left to Qt.
    const std::size_t colon = display.rfind(':');
    const std::string host = colon == std::string::npos ? std::string() : display.substr(0, colon);
    if (colon == std::string::npos || !(host.empty() || host == "unix")) {
        return std::nullopt;
    }
    // For ":0.1" the colon is at 0 and the dot at 2, so number is "0". Without a dot, find gives
    // npos and substr takes the rest.
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    // An empty or non-numeric display number is not judged here and is left to Qt.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        LocalX11DisplayAnswers(number)) {
        return std::nullopt;
    }
    return TrFormat("the X display {0} cannot be reached", display);
}

std::optional<std::string> TDisplayCheck::Problem(const std::optional<std::string>& platformOption) {
    const std::vector<std::string> platforms = RequestedPlatforms(platformOption);
    // Only Qt's own default choice is refused outright when neither display variable is set.
    const bool chosenByQt = !platformOption && Variable("QT_QPA_PLATFORM").empty();
    if (chosenByQt && Variable("DISPLAY").empty() && Variable("WAYLAND_DISPLAY").empty()) {
        return Tr("neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    std::optional<std::string> first;
    for (const std::string& platform : platforms) {
        if (!HasPlugin(platform)) {
            // Qt's own default list names Wayland whether or not its plugin is installed.
            if (!chosenByQt && !first) {
                // A plugin the user named but that is not installed becomes the reason, unless
                // another reason came first.
                first = TrFormat("there is no platform plugin \"{0}\"", platform);
            }
            continue;
        }
        std::optional<std::string> problem;
        if (platform == "xcb") {
            problem = X11Problem();
        } else if (!NeedsNoDisplay(platform) && Variable("WAYLAND_DISPLAY").empty()) {
            problem = Tr("WAYLAND_DISPLAY is not set");
        }
        if (!problem) {
            return std::nullopt;
        }
        if (!first) {
            first = problem;
        }
    }
    // Reached with an empty list, such as QT_QPA_PLATFORM set to ";". It is also reached when none
    // of Qt's default plugins is installed, since those misses are not recorded.
    return first ? first : std::optional<std::string>(Tr("no platform plugin was asked for"));
}
