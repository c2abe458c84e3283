/*
 * Holds the dialog test seam's state in a single function-local instance. Tests push queued
 * answers and tick-box states, the boxes take them oldest first, and every box shown or answered
 * is appended to a bounded record that drops its oldest entry once full. Clear empties all three
 * queues at once.
 */
#include "platform/gui/DialogSeam.h"

#include <deque>
#include <utility>

namespace {

// The record lives for the whole run of the program, so it keeps only the most
// recent boxes; a test looks at a handful.
constexpr std::size_t MaxRecorded = 256;

struct TSeamState {
    std::deque<int> Answers;
    std::deque<bool> Checked;
    std::deque<TShownDialog> Shown;
};

TSeamState& State() {
    static TSeamState state;
    return state;
}

}  // namespace

void TDialogSeam::SetNextAnswer(int answer) {
    State().Answers.push_back(answer);
}

std::vector<TShownDialog> TDialogSeam::Shown() {
    return {State().Shown.begin(), State().Shown.end()};
}

void TDialogSeam::Clear() {
    State().Answers.clear();
    State().Checked.clear();
    State().Shown.clear();
}

// Oldest answer first; on an empty queue the result is false and `answer` is left as it was.
bool TDialogSeam::TakeNextAnswer(int& answer) {
    auto& answers = State().Answers;
    if (answers.empty()) {
        return false;
    }
    answer = answers.front();
    answers.pop_front();
    return true;
}

void TDialogSeam::SetNextChecked(bool checked) {
    State().Checked.push_back(checked);
}

// An empty queue gives false, so the tick box counts as unticked.
bool TDialogSeam::TakeNextChecked() {
    auto& checked = State().Checked;
    if (checked.empty()) {
        return false;
    }
    const bool next = checked.front();
    checked.pop_front();
    return next;
}

void TDialogSeam::Record(TShownDialog dialog) {
    auto& shown = State().Shown;
    // At 256 entries the oldest is dropped first, so the 257th box pushes out the first and the
    // size stays 256.
    if (shown.size() == MaxRecorded) {
        shown.pop_front();
    }
    shown.push_back(std::move(dialog));
}
