#pragma once

#include <exception>
#include <functional>
#include <string>

class QWidget;

// The application object: one per process, reached as `Application`. It holds
// the title that captions the program's boxes, runs the modal message box,
// shows errors that leave an event handler (the default error display), and
// knows whether the program has been told to end. It needs a QApplication for
// everything that shows or moves a window. Nothing here throws, except what a
// handler passed to RunHandler throws, and that is caught and shown.

// Message box flags and answers, with the Windows API's values for these names.
constexpr unsigned MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_ABORTRETRYIGNORE = 0x02, MB_YESNOCANCEL = 0x03, MB_YESNO = 0x04,
                   MB_RETRYCANCEL = 0x05, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                   MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

class TApplication {
public:
    std::string Title;  // caption of message boxes and of the error display

    // Application-modal box (every other window of the program is blocked
    // while it is open) with icon and buttons taken from the flags; the first
    // button is the default one. Returns the answer as IDOK, IDYES, ... Escape
    // gives the cancel-type answer: IDCANCEL where there is a Cancel button,
    // IDNO for MB_YESNO, IDOK for MB_OK; with Abort/Retry/Ignore it does
    // nothing. Once Terminate() was called it shows nothing and returns
    // IDCANCEL at once.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
    // MessageBox with a tick box labelled `checkText` under the text;
    // `checked` tells whether it was left ticked.
    int MessageBoxWithCheck(const std::string& text, const std::string& caption, unsigned flags,
                            const std::string& checkText, bool& checked);

    void ProcessMessages();  // handles the pending window events once

    // The default error display: Title as caption, the stop icon, one OK, the
    // message passed through ErrorDisplayText.
    void ShowException(const std::exception& e);
    // Call inside a catch block: shows the exception being handled; one that is
    // no std::exception is shown with a generic text.
    void HandleException();
    // Runs an event handler and shows whatever leaves it with the default
    // error display, so that no exception unwinds through Qt's event loop.
    void RunHandler(const std::function<void()>& handler);
    // The slot that connects a window's event handler: calls owner->*handler
    // through RunHandler. Every window wires its handlers with it.
    template <class TOwner>
    std::function<void()> HandlerSlot(TOwner* owner, void (TOwner::*handler)()) {
        return [this, owner, handler] { RunHandler([owner, handler] { (owner->*handler)(); }); };
    }

    void Minimize();                     // minimises every shown window of the program
    void Restore();                      // takes every window of the program out of the minimised state
    bool Minimized() const;              // true while any window of the program is minimised
    void BringToFront(QWidget* window);  // shows, raises and activates it

    // Tells the program to end once control is back in the event loop. From
    // then on the boxes show nothing and return at once.
    void Terminate();
    bool Terminated() const { return TerminateRequested; }
    // Runs the event loop until the program is told to end (returns at once
    // when that already happened before the loop started).
    int Run();
    void ClearTerminated() { TerminateRequested = false; }  // for tests that end a program and go on

private:
    bool TerminateRequested = false;
};

extern TApplication Application;

// The error display's full stop: "." is appended when the message is not empty
// and its last byte is greater than '.' (so after a letter or a digit, but not
// after ".", "!", ")", a blank or a line break).
std::string ErrorDisplayText(const std::string& message);
