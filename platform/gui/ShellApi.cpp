#include "platform/gui/ShellApi.h"

#include <QDesktopServices>
#include <QUrl>
#include <utility>

namespace {

std::function<void(const std::string&)>& Hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

}  // namespace

void ShellOpen(const std::string& address) {
    if (Hook()) {
        Hook()(address);
        return;
    }
    // Tolerant parsing, as a shell would: the mail link's subject holds a blank.
    const QUrl url(QString::fromStdString(address), QUrl::TolerantMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        QDesktopServices::openUrl(url);
    }
}

void SetShellOpenHook(std::function<void(const std::string&)> hook) {
    Hook() = std::move(hook);
}
