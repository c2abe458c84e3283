#pragma once

#include <QWidget>
#include <functional>

// Shared pieces of the platform's GUI tests. Linking QtTestApp.cpp gives the
// test program one QApplication for its whole run (created before the first
// test, destroyed after the last).

// Acts on the first modal window that appears, from inside that window's own
// event loop; used to answer real modal boxes. Polls for at most a few
// seconds. When the action leaves the window open, the window is closed all
// the same (and the test fails), so a faulty test cannot hang.
class TModalDriver {
public:
    explicit TModalDriver(std::function<void(QWidget*)> act);
    ~TModalDriver();
    TModalDriver(const TModalDriver&) = delete;
    TModalDriver& operator=(const TModalDriver&) = delete;

    bool Acted() const { return DidAct; }

private:
    void Poll();

    std::function<void(QWidget*)> Act;
    class QTimer* Timer;
    int TicksLeft;
    bool DidAct = false;
};

// Processes events until the condition holds or the time runs out; returns
// the condition's last value.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 3000);
