#pragma once

#include <string>

// What the stored settings and the start-up entry need of the main window.
// The main window implements it; the settings code never sees a widget, so it
// can be tested against a plain object and does not depend on the app.
class TSettingsForm {
public:
    virtual ~TSettingsForm() = default;

    // The window's position on the screen (may be negative).
    virtual int Top() const = 0;
    virtual void SetTop(int value) = 0;
    virtual int Left() const = 0;
    virtual void SetLeft(int value) = 0;

    // LabeledEdit1: the POP3 server.
    virtual std::string ServerText() const = 0;
    virtual void SetServerText(const std::string& value) = 0;

    // LabeledEdit2: the user id.
    virtual std::string UserIdText() const = 0;
    virtual void SetUserIdText(const std::string& value) = 0;

    // LabeledEdit3: the password.
    virtual std::string PasswordText() const = 0;
    virtual void SetPasswordText(const std::string& value) = 0;

    // CheckBox1: "Remember the password".
    virtual bool RememberPassword() const = 0;
    virtual void SetRememberPassword(bool value) = 0;

    // The check mark of the menu item AutorunatWindowsstartup1.
    virtual bool AutoRunChecked() const = 0;
    virtual void SetAutoRunChecked(bool value) = 0;

    // Tells the user, in a message box, why the start-up entry could not be
    // written or removed (the text is ready to be shown). Called once per
    // failed attempt.
    virtual void TellAutoStartProblem(const std::string& text) = 0;

    // Tells the user where the remembered password is kept: in the desktop's
    // keyring, or in the settings file when no keyring can be reached (the text
    // is ready to be shown, e.g. PasswordInKeyringText). Told by every load,
    // whether or not a password is remembered (it says what ticking "Remember
    // the password" does), and by each save that kept one; it must not block,
    // since the save runs as the window closes.
    virtual void TellPasswordPlace(const std::string& text) = 0;
};
