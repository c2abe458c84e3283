#include "platform/gui/ModalBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/core/SysUtils.h"

#include "platform/gui/Application.h"
#include "platform/gui/ButtonTexts.h"
#include "platform/gui/DialogSeam.h"

namespace {

struct TButtonSet {
    std::vector<QMessageBox::StandardButton> Buttons;  // in the order the program names them
    QMessageBox::StandardButton Escape;                // NoButton: Escape does nothing
};

TButtonSet ButtonsOf(unsigned flags) {
    switch (flags & 0x0F) {
        case MB_OKCANCEL:
            return {{QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Cancel};
        case MB_ABORTRETRYIGNORE:
            return {{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, QMessageBox::NoButton};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::Cancel};
        case MB_YESNO:
            // Escape declines: the program's only Yes/No question asks before
            // deleting mail, and a key meant to get rid of the box must never
            // confirm that.
            return {{QMessageBox::Yes, QMessageBox::No}, QMessageBox::No};
        case MB_RETRYCANCEL:
            return {{QMessageBox::Retry, QMessageBox::Cancel}, QMessageBox::Cancel};
        default:  // MB_OK, and sets the program never asks for
            return {{QMessageBox::Ok}, QMessageBox::Ok};
    }
}

QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & 0xF0) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Qt makes the button; the catalogue gives its words.
void AddButton(QMessageBox& box, QMessageBox::StandardButton button) {
    ButtonTexts::Translate(*box.addButton(button), button);
}

int AnswerOf(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Abort:
            return IDABORT;
        case QMessageBox::Retry:
            return IDRETRY;
        case QMessageBox::Ignore:
            return IDIGNORE;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDCANCEL;
    }
}

// QMessageBox picks an escape button by itself when none is set (Abort, for
// instance); a box without a cancel-type answer must ignore Escape and the
// close box instead.
class TEscapeBlocker : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Makes the window the user was working in the box's owner for the window
// manager, which keeps the box above it and out of the taskbar. Only the
// native windows are linked: the owner may go away while the box is open.
void KeepAbove(QMessageBox& box, QWidget* owner) {
    if (owner == nullptr || owner->windowHandle() == nullptr) {
        return;
    }
    box.winId();  // the box's native window must exist to be linked
    box.windowHandle()->setTransientParent(owner->windowHandle());
}

int RunRealBox(const std::string& text, const std::string& caption, unsigned flags, const std::string& checkText,
               bool* checked) {
    // No parent: the box must not be deleted under its own event loop when a
    // window goes away while it is open. Application-modal blocks them all.
    QMessageBox box(IconOf(flags), QString::fromStdString(caption), QString::fromStdString(text));
    box.setWindowModality(Qt::ApplicationModal);
    KeepAbove(box, QApplication::activeWindow());
    // Messages carry server replies: never let such text be taken for markup.
    box.setTextFormat(Qt::PlainText);
    if (checked != nullptr) {
        // Owned by the box from here on.
        box.setCheckBox(new QCheckBox(QString::fromStdString(checkText)));
    }

    const TButtonSet set = ButtonsOf(flags);
    for (auto button : set.Buttons) {
        AddButton(box, button);
    }
    const std::size_t defaultIndex = std::min<std::size_t>((flags >> 8) & 0x0F, set.Buttons.size() - 1);
    box.setDefaultButton(set.Buttons[defaultIndex]);
    TEscapeBlocker blocker;
    if (set.Escape != QMessageBox::NoButton) {
        box.setEscapeButton(set.Escape);
    } else {
        box.installEventFilter(&blocker);
    }

    box.exec();
    if (checked != nullptr) {
        *checked = box.checkBox()->isChecked();
    }
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == nullptr) {
        // The loop was ended from outside (the program is ending): take the
        // safe answer rather than any that goes ahead.
        return set.Escape != QMessageBox::NoButton ? AnswerOf(set.Escape) : IDCANCEL;
    }
    return AnswerOf(box.standardButton(clicked));
}

}  // namespace

namespace ModalBox {

namespace {

int AskIn(const char* kind, const std::string& rawText, const std::string& caption, unsigned flags,
          const std::string& checkText, bool* checked) {
    // Messages carry server lines: every byte is shown, none can cut the text.
    const std::string text = VisibleText(rawText);
    TDialogSeam::Record({kind, text, caption, flags, checkText});
    if (checked != nullptr) {
        *checked = false;
    }
    if (Application.Terminated()) {
        return IDCANCEL;
    }
    int answer = 0;
    if (TDialogSeam::TakeNextAnswer(answer)) {
        if (checked != nullptr) {
            *checked = TDialogSeam::TakeNextChecked();
        }
        return answer;
    }
    return RunRealBox(text, caption, flags, checkText, checked);
}

}  // namespace

int Ask(const char* kind, const std::string& rawText, const std::string& caption, unsigned flags) {
    return AskIn(kind, rawText, caption, flags, std::string(), nullptr);
}

int AskWithCheck(const char* kind, const std::string& text, const std::string& caption, unsigned flags,
                 const std::string& checkText, bool& checked) {
    return AskIn(kind, text, caption, flags, checkText, &checked);
}

void Inform(const std::string& text, const std::string& caption) {
    Ask("ShowMessage", text, caption, MB_OK);
}

}  // namespace ModalBox
