#pragma once

#include <cstdint>

// The screen cursor of the whole program, reached as `Screen`. Setting the
// hourglass shows the wait cursor over every window of the program (Qt's
// application override cursor) and blocks no input; setting crDefault takes
// it away again. Needs a QGuiApplication to show anything; throws nothing.
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crArrow = -2, crIBeam = -4, crHourGlass = -11, crAppStart = -19, crHandPoint = -21;

class TScreen {
public:
    TCursor Cursor() const { return Current; }
    void SetCursor(TCursor cursor);

private:
    TCursor Current = crDefault;
};

extern TScreen Screen;
