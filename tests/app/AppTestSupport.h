#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tests/fixtures/BoxAnswerer.h"
#include "tests/fixtures/FakeSettingsForm.h"
#include "tests/fixtures/ModalDriver.h"
#include "tests/fixtures/QtTestApp.h"

class QObject;
class TFakePop3Server;
class TForm1;
class TInfoForm;

// Starts the test program's QApplication as the program's start-up does (the
// program's title on its boxes, the program's life that of its main window).
void StartProgramTestApplication();

// Points the settings and the start-up entry folders into a fresh temporary
// folder (removed when the process ends), so that no test sees another's
// settings or the user's own.
void UseFreshSettingsFolder();

// The program's windows as start-up makes them (Form1, which makes its hidden
// About box), with the global pointing at the main window; the main window is
// shown and active. Unless told to keep them, it starts from fresh settings.
// Destroying it clears the global and the "program ends" flag.
class TProgramWindows {
public:
    explicit TProgramWindows(bool keepSettings = false);
    ~TProgramWindows();
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

    std::unique_ptr<TForm1> Form;
    TInfoForm* About = nullptr;  // owned by Form
};

// Runs the action in the first pass of event processing after the server has received the line. The poll that
// watches for it belongs to `owner` when one is given, and goes once it has run.
void WhenReceived(TFakePop3Server& server, const std::string& line, std::function<void()> action,
                  QObject* owner = nullptr);
