#pragma once

#include <string>

// What --help and --version print, and the hint after a usage error.
std::string HelpText();
std::string VersionText();
// "Try 'purlox-cli --help' for more information."
std::string TryHelpText();
