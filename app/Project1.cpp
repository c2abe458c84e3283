// Purlox: empties a POP3 mailbox with one button.
#include <QApplication>
#include <exception>

#include "app/Unit1.h"
#include "platform/gui/Application.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    Application.Title = "Purlox";
    application.setWindowIcon(TForm1::ProgramIcon());
    // The program's life is that of the main window: it ends when that window
    // is closed, never because the last visible window went away, as a message
    // box does that is closed while the main window is hidden in the
    // notification area.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        TForm1 form1;
        Form1 = &form1;
        form1.show();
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
