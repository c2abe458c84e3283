#include "platform/gui/Application.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include "platform/core/Exception.h"
#include "platform/core/Translation.h"
#include "platform/gui/ModalBox.h"

TApplication Application;

namespace {

// A message for exceptions that carry none of their own.
const char* const UnknownErrorText = TrNoop("An unexpected error occurred.");

// The program's own windows: not pop-ups, tool tips and the like.
QList<QWidget*> ProgramWindows() {
    QList<QWidget*> windows;
    if (qApp == nullptr) {
        return windows;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog) {
            windows.append(widget);
        }
    }
    return windows;
}

void ShowErrorText(const std::string& message) {
    try {
        ModalBox::Ask("Error", ErrorDisplayText(message), Application.Title, MB_ICONERROR | MB_OK);
    } catch (...) {
        // The error display runs inside catch blocks: it must never throw, and
        // there is nowhere left to report a failure of its own.
    }
}

}  // namespace

std::string ErrorDisplayText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
        return message + ".";
    }
    return message;
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return ModalBox::Ask("MessageBox", text, caption, flags);
}

int TApplication::MessageBoxWithCheck(const std::string& text, const std::string& caption, unsigned flags,
                                      const std::string& checkText, bool& checked) {
    return ModalBox::AskWithCheck("MessageBox", text, caption, flags, checkText, checked);
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplication::ShowException(const std::exception& e) {
    // what() ends at the first zero byte; the program's own exceptions hold
    // the whole text, which may quote a server's line.
    if (const auto* own = dynamic_cast<const Exception*>(&e)) {
        ShowErrorText(own->Message);
        return;
    }
    ShowErrorText(e.what());
}

void TApplication::HandleException() {
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return;
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowErrorText(Tr(UnknownErrorText));
    }
}

void TApplication::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        HandleException();
    }
}

void TApplication::Minimize() {
    for (QWidget* window : ProgramWindows()) {
        if (window->isVisible() && !window->isMinimized()) {
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
        }
    }
}

void TApplication::Restore() {
    for (QWidget* window : ProgramWindows()) {
        if (window->isMinimized()) {
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        }
    }
}

bool TApplication::Minimized() const {
    for (QWidget* window : ProgramWindows()) {
        if (window->isMinimized()) {
            return true;
        }
    }
    return false;
}

void TApplication::BringToFront(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void TApplication::Terminate() {
    TerminateRequested = true;
    // Only a running loop can be left; before the loop starts, Run() sees the
    // flag. Tests that run no loop keep their process usable this way.
    if (qApp != nullptr && QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(0);
    }
}

int TApplication::Run() {
    if (TerminateRequested) {
        return 0;
    }
    return QApplication::exec();
}
