// The application object's window-wide operations: minimising and restoring
// all the program's windows, bringing one to the front, and ending the event
// loop on Terminate (in its own program, since ending a loop is for good).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "platform/gui/Application.h"
#include "tests/fixtures/QtTestApp.h"

namespace {

class ApplicationWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        First.show();
        Second.show();
    }

    QWidget First, Second;
};

TEST_F(ApplicationWindowsTest, MinimizeAndRestoreAffectEveryShownWindow) {
    EXPECT_FALSE(Application.Minimized());
    Application.Minimize();
    EXPECT_TRUE(Application.Minimized());
    EXPECT_TRUE(First.isMinimized());
    EXPECT_TRUE(Second.isMinimized());

    Application.Restore();
    EXPECT_FALSE(Application.Minimized());
    EXPECT_FALSE(First.isMinimized());
    EXPECT_FALSE(Second.isMinimized());
    EXPECT_TRUE(First.isVisible());
}

TEST_F(ApplicationWindowsTest, AMinimisedWindowHiddenFromTheTaskbarStillCountsAsMinimised) {
    First.showMinimized();
    First.hide();
    EXPECT_TRUE(Application.Minimized());
    Application.Restore();
    EXPECT_FALSE(First.isMinimized());
    EXPECT_FALSE(First.isVisible()) << "Restore must not show a window that was hidden";
}

TEST_F(ApplicationWindowsTest, BringToFrontShowsAHiddenWindow) {
    First.hide();
    Application.BringToFront(&First);
    EXPECT_TRUE(First.isVisible());
    Application.BringToFront(nullptr);  // harmless
}

// Both cases end with Terminated() set; the flag is cleared for whatever runs next.
class ApplicationRunTest : public ::testing::Test {
protected:
    void TearDown() override { Application.ClearTerminated(); }
};

TEST_F(ApplicationRunTest, RunReturnsAtOnceWhenTheProgramWasToldToEndBeforeIt) {
    Application.Terminate();
    EXPECT_EQ(Application.Run(), 0);
}

TEST_F(ApplicationRunTest, TerminateFromAHandlerEndsTheEventLoopOnceTheHandlerReturns) {
    bool handlerFinished = false;
    QTimer::singleShot(0, [&] {
        Application.RunHandler([&] {
            Application.Terminate();
            // Control is not back in the loop yet: the handler goes on.
            Application.ProcessMessages();
            handlerFinished = true;
        });
    });
    // Should Terminate not end the loop, this ends it (and the check below fails).
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);

    EXPECT_EQ(Application.Run(), 0);
    EXPECT_TRUE(handlerFinished);
    EXPECT_TRUE(Application.Terminated());
}

}  // namespace
