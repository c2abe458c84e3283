/*
 * Builds a fixed-size About dialog: a white raised panel holding the picture and the version text,
 * with three oval buttons in a row beneath it. Clicks reach their handlers through the
 * application's handler wrapper. "Website" and "Support" hand an address to the desktop. "Close"
 * ends the dialog with `mrAbort`, the close box ends it through `reject` with `mrCancel`, and both
 * pass through `done`, which puts the dialog back where it stood.
 */
#include "app/InfoUnit.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>

#include "app/BuildConfig.h"
#include "app/DesignFont.h"
#include "platform/gui/Application.h"
#include "platform/gui/OvalBtn.h"
#include "platform/gui/QtTranslation.h"
#include "platform/gui/ShellApi.h"

namespace {

// The panel is 217 high and the buttons start at 221, so buttons 31 high end at 252, inside the
// 255-high client.
constexpr int AboutClientWidth = 329;
constexpr int AboutClientHeight = 255;
constexpr int ButtonTop = 221;
constexpr int ButtonWidth = 64;
constexpr int ButtonHeight = 31;

}  // namespace

TInfoForm::TInfoForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("InfoForm"));
    setWindowTitle(QTr("About Purlox"));
    setFont(DesignFont("Arial", 12));
    setFixedSize(AboutClientWidth, AboutClientHeight);
    CreatePanel();
    // The lefts 34, 111 and 256 with width 64 end at 98, 175 and 320, all within the 329-wide
    // client.
    BitBtn3 = CreateOvalButton("BitBtn3", TrNoop("Close"), 34);
    OvalButton2 = CreateOvalButton("OvalButton2", TrNoop("Website"), 111);
    OvalButton2->setToolTip(QTr("Visit the homepage"));
    OvalButton1 = CreateOvalButton("OvalButton1", TrNoop("Support"), 256);
    OvalButton1->setToolTip(QTr("Get support by e-mail"));

    connect(BitBtn3, &QAbstractButton::clicked, this, Application.HandlerSlot(this, &TInfoForm::BitBtn3Click));
    connect(OvalButton2, &QAbstractButton::clicked, this, Application.HandlerSlot(this, &TInfoForm::OvalButton2Click));
    connect(OvalButton1, &QAbstractButton::clicked, this, Application.HandlerSlot(this, &TInfoForm::OvalButton1Click));
}

void TInfoForm::CreatePanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, AboutClientWidth, 217);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(23, 39, 114, 147);
    Image1->setScaledContents(true);
    // Loaded from the Qt resources; a missing resource leaves the label without a picture.
    Image1->setPixmap(QPixmap(QStringLiteral(":/purlox/about.jpg")));
    Image1->setAccessibleName(QTr("Purlox product picture"));

    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(167, 54, 130, 70);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label2->setFont(DesignFont("Arial", 11));
    // The version comes from the build settings. The label is word-wrapped in 130 pixels, so the
    // lines may break further.
    Label2->setText(QStringLiteral("Purlox ") + QString::fromUtf8(PurloxVersion) + QStringLiteral("\n") +
                    QTr("Empties your POP3 mailbox with one click.") + QStringLiteral("\n\u00A9 Quorvel"));
}

TOvalButton* TInfoForm::CreateOvalButton(const char* name, const char* caption, int left) {
    auto* button = new TOvalButton(this);
    button->setObjectName(QString::fromLatin1(name));
    // `caption` is untranslated source text, marked with `TrNoop` at the call sites and translated
    // here. The same words serve as the accessible name.
    button->setText(QTr(caption));
    button->setAccessibleName(QTr(caption));
    button->setGeometry(left, ButtonTop, ButtonWidth, ButtonHeight);
    button->setFont(DesignFont("MS Sans Serif", 11, true));
    return button;
}

int TInfoForm::ShowModal() {
    return exec();
}

void TInfoForm::BitBtn3Click() {
    // `exec` in `ShowModal` returns this 3.
    done(mrAbort);
}

void TInfoForm::OvalButton2Click() {
    ShellOpen(HomePageAddress());
}

void TInfoForm::OvalButton1Click() {
    ShellOpen(SupportMailLink());
}

std::string TInfoForm::HomePageAddress() {
    return PurloxHomePage;
}

std::string TInfoForm::SupportMailLink() {
    // Builds "mailto:" plus the support address, with a fixed subject as the query.
    return std::string("mailto:") + PurloxSupportMail + "?subject=Purlox Help";
}

// The close box and Alt+F4 end here.
void TInfoForm::reject() {
    // Replaces `QDialog`'s rejected result (0) with `mrCancel` (2).
    done(mrCancel);
}

void TInfoForm::done(int result) {
    // An explicit position keeps the dialog from being centred again at the
    // next opening: it reopens where the user left it.
    const QPoint where = pos();
    QDialog::done(result);
    move(where);
}

void TInfoForm::keyPressEvent(QKeyEvent* event) {
    // These keys are accepted and dropped, so `QDialog` neither rejects on Escape nor presses a
    // default button on Enter.
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}
