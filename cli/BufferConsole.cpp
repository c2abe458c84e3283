/*
 * Keeps the console's output and error text in two strings behind one mutex. The line getters
 * split a copy taken under that same lock, so writers never touch the text while it is split.
 */
#include "cli/BufferConsole.h"

void TBufferConsole::Out(std::string_view text) {
    const std::lock_guard<std::mutex> guard(Lock);
    OutText += text;
}

void TBufferConsole::Err(std::string_view text) {
    const std::lock_guard<std::mutex> guard(Lock);
    ErrText += text;
}

std::vector<std::string> TBufferConsole::OutLines() const {
    const std::lock_guard<std::mutex> guard(Lock);
    return LinesOf(OutText);
}

std::vector<std::string> TBufferConsole::ErrLines() const {
    const std::lock_guard<std::mutex> guard(Lock);
    return LinesOf(ErrText);
}

// Splits on '\n' and drops empty pieces. For example, "a\n\nb" gives {"a", "b"}, and a last piece
// without a line end is still a line. A '\r' stays part of its line.
std::vector<std::string> TBufferConsole::LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}
