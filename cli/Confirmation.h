#pragma once

#include <string>

class TConsole;

// Asks `question` on standard error and reads the answer from standard input:
// "y" or "yes" in any case is yes, and so are the user's language's words for
// them ("j", "ja"); anything else, an empty line and the end of input are no.
bool AskConfirmation(TConsole& console, const std::string& question);
