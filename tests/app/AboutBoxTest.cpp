// The About box: its parts, its buttons, its keys and where it opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "app/InfoUnit.h"
#include "app/Unit1.h"
#include "platform/gui/OvalBtn.h"
#include "platform/gui/ShellApi.h"
#include "tests/app/AppTestSupport.h"

namespace {

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows = std::make_unique<TProgramWindows>();
        about = windows->About.get();
        SetShellOpenHook([this](const std::string& address) { opened.push_back(address); });
    }
    void TearDown() override {
        SetShellOpenHook({});
        windows.reset();
    }

    // Opens the box through the main window's menu item, runs the steps while
    // it is open, and returns the box's modal result.
    int OpenAndRun(std::function<void()> steps) {
        bool ran = false;
        WhenModal(about, [&] {
            ran = true;
            steps();
        });
        windows->Form->About1->trigger();
        EXPECT_TRUE(ran) << "the About box did not open modally";
        return about->result();
    }

    std::unique_ptr<TProgramWindows> windows;
    TInfoForm* about = nullptr;
    std::vector<std::string> opened;
};

TEST_F(AboutBoxTest, PartsHaveTheirPlacesAndTexts) {
    EXPECT_FALSE(about->isVisible()) << "created hidden";
    EXPECT_EQ(about->windowTitle().toStdString(), "About Purlox");
    EXPECT_EQ(about->size(), QSize(329, 255));
    EXPECT_EQ(about->minimumSize(), about->maximumSize());
    EXPECT_FALSE(about->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(about->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(about->Panel1->geometry(), QRect(0, 0, 329, 217));
    EXPECT_EQ(about->Image1->geometry(), QRect(23, 39, 114, 147));
    EXPECT_EQ(about->Image1->pixmap().size(), QSize(114, 147));
    EXPECT_EQ(about->Label2->geometry(), QRect(167, 54, 130, 70));
    EXPECT_TRUE(about->Label2->text().startsWith(QStringLiteral("Purlox")));

    struct TButtonFacts {
        TOvalButton* Button;
        const char* Name;
        int Left;
        const char* Caption;
        const char* Hint;
    };
    const TButtonFacts buttons[] = {{about->BitBtn3, "BitBtn3", 34, "Close", ""},
                                    {about->OvalButton2, "OvalButton2", 111, "Website", "Visit the homepage"},
                                    {about->OvalButton1, "OvalButton1", 256, "Support", "Get support by e-mail"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Name);
        EXPECT_EQ(b.Button->objectName().toStdString(), b.Name);
        EXPECT_EQ(b.Button->geometry(), QRect(b.Left, 221, 64, 31));
        EXPECT_EQ(b.Button->text().toStdString(), b.Caption);
        EXPECT_EQ(b.Button->toolTip().toStdString(), b.Hint);
        EXPECT_EQ(b.Button->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(b.Button->font().bold());
    }
}

// With the fonts at hand, the captions stay inside the ovals (whose widest
// part is only in the middle) and the notice inside its label.
TEST_F(AboutBoxTest, EveryCaptionFitsInsideItsControl) {
    for (TOvalButton* button : {about->BitBtn3, about->OvalButton2, about->OvalButton1}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 4 * TOvalButton::BevelWidth,
                  button->width());
    }
    EXPECT_LE(about->Label2->heightForWidth(about->Label2->width()), about->Label2->height());
}

TEST_F(AboutBoxTest, CloseGivesTheAbortResultAndTheCloseBoxTheCancelResult) {
    EXPECT_EQ(OpenAndRun([&] { QTest::mouseClick(about->BitBtn3, Qt::LeftButton); }), TInfoForm::mrAbort);
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(OpenAndRun([&] { about->close(); }), TInfoForm::mrCancel);
    EXPECT_FALSE(about->isVisible());
}

TEST_F(AboutBoxTest, EnterAndEscapeDoNothing) {
    bool stillOpen = false;
    OpenAndRun([&] {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(about, key);
        }
        stillOpen = about->isVisible();
        about->BitBtn3->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(opened.empty()) << "a key pressed a button";
}

TEST_F(AboutBoxTest, WebsiteAndSupportOpenTheirAddressesAndLeaveTheBoxOpen) {
    bool stillOpen = false;
    OpenAndRun([&] {
        QTest::mouseClick(about->OvalButton2, Qt::LeftButton);
        QTest::mouseClick(about->OvalButton1, Qt::LeftButton);
        stillOpen = about->isVisible();
        about->BitBtn3->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(opened, (std::vector<std::string>{
                          PURLOX_HOME_PAGE, std::string("mailto:") + PURLOX_SUPPORT_MAIL + "?subject=Purlox Help"}));
}

TEST_F(AboutBoxTest, OpensCentredFirstAndWhereItWasLeftLater) {
    // Centred on the screen, not over the main window, wherever that is.
    windows->Form->move(10, 10);
    QTest::qWait(20);
    QPoint firstCentre;
    OpenAndRun([&] {
        firstCentre = about->frameGeometry().center();
        // The user drags the box elsewhere before closing it.
        about->windowHandle()->setPosition(about->windowHandle()->position() + QPoint(-150, 90));
        QTest::qWait(20);
        about->BitBtn3->click();
    });
    const QRect screen = about->screen()->availableGeometry();
    EXPECT_LE((firstCentre - screen.center()).manhattanLength(), 2);
    const QPoint left = about->pos();
    ASSERT_NE(left, QPoint());

    QPoint reopenedAt;
    OpenAndRun([&] {
        reopenedAt = about->pos();
        about->BitBtn3->click();
    });
    EXPECT_EQ(reopenedAt, left);
    EXPECT_NE(reopenedAt, firstCentre - QPoint(about->width() / 2, about->height() / 2));
}

}  // namespace
