#pragma once

#include <string>
#include <vector>

// Test seam for the program's modal boxes (message box, information message,
// error display). A test queues the answer the next box gives, so a handler
// that asks a question runs to its end without anyone at the keyboard, and
// reads back every box that was shown or answered, in order. Real boxes are
// recorded as well, so a test that drives a real box can check what it said,
// and so are boxes that returned at once because the program is ending.
// Nothing here throws.
struct TShownDialog {
    std::string Kind;  // "MessageBox", "ShowMessage" or "Error"
    std::string Text, Caption;
    unsigned Flags = 0;
    // The tick box under the text ("Don't ask again ..."); empty for none.
    std::string CheckText;
};

class TDialogSeam {
public:
    // Queues an answer. Every kind of box takes the oldest queued answer, if
    // any, instead of showing itself: a message box returns it, the
    // information message and the error display have no result and are only
    // recorded.
    static void SetNextAnswer(int answer);
    // Queues whether the next box with a tick box answers with it ticked
    // (unticked when nothing is queued).
    static void SetNextChecked(bool checked);
    static std::vector<TShownDialog> Shown();
    static void Clear();  // forgets what was shown and drops queued answers

    // Used by the boxes themselves.
    static bool TakeNextAnswer(int& answer);
    static bool TakeNextChecked();
    static void Record(TShownDialog dialog);
};
