// The oval button: its hit test, real clicks on the corner and the centre,
// focus, and the rim that swaps its colours while the button is down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "platform/gui/OvalBtn.h"
#include "tests/fixtures/QtTestApp.h"

namespace {

// One hit-test case: the button's size, a point in widget coordinates, and whether InsideEllipse
// must accept it; Name also becomes the generated test's name through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P.
struct THitCase {
    const char* Name;
    QSize Size;
    QPoint Pos;
    bool Inside;
};

class InsideEllipseTest : public ::testing::TestWithParam<THitCase> {};

TEST_P(InsideEllipseTest, TestsThePixelCentreAgainstTheInscribedEllipse) {
    EXPECT_EQ(TOvalButton::InsideEllipse(GetParam().Size, GetParam().Pos), GetParam().Inside);
}

// For 64 by 31 the last column is 63 and the last row is 30, which is where the edge and corner
// cases below sit; the centre pixel is (32, 15).
const QSize Button(64, 31);  // the About box's buttons

// The four corners are outside while the middle of each edge is inside; near the top-left corner
// (6, 3) falls outside the curve and (10, 5) inside it. One pixel past the rectangle is refused
// even on an axis, and an empty size refuses even (0, 0).
INSTANTIATE_TEST_SUITE_P(Points, InsideEllipseTest,
                         ::testing::Values(THitCase{"Centre", Button, {32, 15}, true},
                                           THitCase{"TopLeftCorner", Button, {0, 0}, false},
                                           THitCase{"TopRightCorner", Button, {63, 0}, false},
                                           THitCase{"BottomLeftCorner", Button, {0, 30}, false},
                                           THitCase{"BottomRightCorner", Button, {63, 30}, false},
                                           THitCase{"LeftEdgeMiddle", Button, {0, 15}, true},
                                           THitCase{"RightEdgeMiddle", Button, {63, 15}, true},
                                           THitCase{"TopEdgeMiddle", Button, {32, 0}, true},
                                           THitCase{"BottomEdgeMiddle", Button, {32, 30}, true},
                                           THitCase{"NearCornerOutsideTheCurve", Button, {6, 3}, false},
                                           THitCase{"NearCornerInsideTheCurve", Button, {10, 5}, true},
                                           THitCase{"LeftOfTheRectangle", Button, {-1, 15}, false},
                                           THitCase{"RightOfTheRectangle", Button, {64, 15}, false},
                                           THitCase{"BelowTheRectangle", Button, {32, 31}, false},
                                           THitCase{"EmptySize", QSize(0, 0), {0, 0}, false},
                                           THitCase{"CircleCentre", QSize(10, 10), {5, 5}, true}),
                         [](const ::testing::TestParamInfo<THitCase>& info) { return std::string(info.param.Name); });

// A window holding a line edit and the oval button, shown and exposed, with the keyboard focus put
// in the edit so the tests can see whether the button ever takes it.
class OvalButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The layout is parented to Window, and adding Edit and Oval to it makes them Window's
        // children, so they are deleted with the Window member.
        auto* layout = new QVBoxLayout(&Window);
        layout->addWidget(Edit);
        layout->addWidget(Oval);
        Oval->setText("Close");
        Oval->setFixedSize(Button);
        Window.show();
        // Clicks, focus and grabs need a window that is really on screen; the assertion ends SetUp
        // when it never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Window.activateWindow();
        Edit->setFocus();
    }

    QWidget Window;
    QLineEdit* Edit = new QLineEdit;  // owned by Window
    // Like Edit, owned by Window once SetUp adds it to the layout.
    TOvalButton* Oval = new TOvalButton;
};

TEST_F(OvalButtonTest, AClickOnACornerDoesNothingWhileTheCentreClicks) {
    QSignalSpy clicked(Oval, &QAbstractButton::clicked);
    // (1, 1) and (62, 29) lie inside the widget's rectangle but in the corners outside the
    // ellipse, so neither may emit clicked.
    QTest::mouseClick(Oval, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(Oval, Qt::LeftButton, {}, QPoint(62, 29));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(Oval, Qt::LeftButton, {}, QPoint(32, 15));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(OvalButtonTest, OnlyTheLeftButtonClicks) {
    QSignalSpy clicked(Oval, &QAbstractButton::clicked);
    // Right and middle clicks at the very centre, where a left click does click.
    QTest::mouseClick(Oval, Qt::RightButton, {}, QPoint(32, 15));
    QTest::mouseClick(Oval, Qt::MiddleButton, {}, QPoint(32, 15));
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(OvalButtonTest, NeverTakesTheKeyboardFocus) {
    EXPECT_EQ(Oval->focusPolicy(), Qt::NoFocus);
    ASSERT_TRUE(Edit->hasFocus());
    QTest::mouseClick(Oval, Qt::LeftButton, {}, QPoint(32, 15));
    EXPECT_TRUE(Edit->hasFocus());
    // Tab from the edit must not move the focus to the button either.
    QTest::keyClick(Edit, Qt::Key_Tab);
    EXPECT_FALSE(Oval->hasFocus());
}

TEST_F(OvalButtonTest, ShowsThePointingHand) {
    EXPECT_EQ(Oval->cursor().shape(), Qt::PointingHandCursor);
}

// The rim's colours at its left (upper-left arc) and right (lower-right arc).
struct TRim {
    // Sampled in the middle row, one pixel in from each side.
    QColor Left, Right;
};

// Grabs the rendered widget and reads the pixels at (1, h/2) and (w-2, h/2); for the 64 by 31
// button that is (1, 15) and (62, 15).
TRim RimOf(TOvalButton* oval) {
    const QImage image = oval->grab().toImage();
    const int middle = image.height() / 2;
    return {image.pixelColor(1, middle), image.pixelColor(image.width() - 2, middle)};
}

TEST_F(OvalButtonTest, TheRimIsRaisedAndLooksSunkenWhileDown) {
    // White Light, black Dark and gray Button keep the two rim colours far apart, so lightness
    // above 200 means the light colour and below 60 the dark one.
    QPalette colours = Oval->palette();
    colours.setColor(QPalette::Light, Qt::white);
    colours.setColor(QPalette::Dark, Qt::black);
    colours.setColor(QPalette::Button, Qt::gray);
    Oval->setPalette(colours);

    const TRim raised = RimOf(Oval);
    EXPECT_GT(raised.Left.lightness(), 200);
    EXPECT_LT(raised.Right.lightness(), 60);

    // Pressed without any mouse event; the same two pixels must swap their colours.
    Oval->setDown(true);
    const TRim sunken = RimOf(Oval);
    EXPECT_LT(sunken.Left.lightness(), 60);
    EXPECT_GT(sunken.Right.lightness(), 200);
}

}  // namespace
