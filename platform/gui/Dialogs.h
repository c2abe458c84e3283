#pragma once

#include <string>

// The plain information message: a modal box with Application.Title as
// caption, no icon and one "OK" button that answers both Enter and Escape.
// Returns at once, showing nothing, once Application.Terminate() was called.
void ShowMessage(const std::string& text);
