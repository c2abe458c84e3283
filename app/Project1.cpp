// Purlox: empties a POP3 mailbox with one button.
#include <QApplication>
#include <exception>
#include <iostream>
#include <optional>

#include "app/BuildConfig.h"
#include "app/CommandLine.h"
#include "app/RunScheduler.h"
#include "app/Unit1.h"
#include "platform/core/Translation.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtCatalogue.h"
#include "platform/gui/SingleInstance.h"

int main(int argc, char* argv[]) {
    Translation::Start();
    // Answered before QApplication: it needs a display and aborts without one.
    if (const std::optional<int> status = TCommandLine::Handle(argc, argv, std::cout, std::cerr)) {
        return *status;
    }
    QApplication application(argc, argv);
    // QApplication has taken the user's whole locale for the C library: what
    // the window writes for programs (the history, the settings, an mbox's
    // "From " line) stays as purlox-cli writes it.
    Translation::KeepNumbersAndTimesInC();
    // Qt's own dialogs and menus in the language of the program's texts.
    const TQtCatalogue qtTexts;
    Application.Title = "Purlox";
    // Ties the windows to the installed desktop entry (its name and icon on Wayland).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(PurloxAppId));
    application.setWindowIcon(TForm1::ProgramIcon());
    // The program's life is that of the main window: it ends when that window
    // is closed, never because the last visible window went away, as a message
    // box does that is closed while the main window is hidden in the
    // notification area.
    QApplication::setQuitOnLastWindowClosed(false);
    // One copy per user: a second start (the menu, the log-on entry, a
    // terminal) brings the running window forward instead of opening another.
    TSingleInstance instance(QStringLiteral("purlox"));
    if (instance.HandOverToRunningCopy()) {
        return 0;
    }
    try {
        TForm1 form1;
        Form1 = &form1;
        QObject::connect(&instance, &TSingleInstance::ComeForward, &form1,
                         Application.HandlerSlot(&form1, &TForm1::CoolTrayIcon1Click));
        form1.show();
        // The accounts due now run once the window is up: their log-on runs,
        // and the slots missed while the program was not running.
        form1.Scheduler->Start();
        const int result = Application.Run();
        Form1 = nullptr;
        return result;
    } catch (const std::exception& e) {
        // The main window could not be created (the socket layer did not come up).
        Form1 = nullptr;
        Application.ShowException(e);
        return 1;
    }
}
