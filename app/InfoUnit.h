#pragma once

#include <QDialog>
#include <string>

class QFrame;
class QLabel;
class TOvalButton;

// The About box: the product's picture and name, and two ways to reach the
// maker (the home page and a support mail, both handed to the desktop's
// "open"). The main window creates it hidden and keeps it for the whole run; between two
// openings it is only hidden, so it reopens where the user left it.
// Enter and Escape do nothing here; "Close" ends it with the abort result, the
// close box with the cancel result. Nothing here throws.
class TInfoForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int mrCancel = 2;
    static constexpr int mrAbort = 3;

    explicit TInfoForm(QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    TOvalButton* BitBtn3 = nullptr;      // "Close"
    TOvalButton* OvalButton2 = nullptr;  // "Website"
    TOvalButton* OvalButton1 = nullptr;  // "Support"

    // Shows the box modally; returns its modal result once it is closed.
    int ShowModal();

    void BitBtn3Click();
    void OvalButton1Click();
    void OvalButton2Click();

    // The addresses handed to the desktop (settings of the build).
    static std::string HomePageAddress();
    static std::string SupportMailLink();

    void reject() override;
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreatePanel();
    TOvalButton* CreateOvalButton(const char* name, const char* caption, int left);
};
