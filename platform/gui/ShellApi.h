#pragma once

#include <functional>
#include <string>

// The shell's "open" verb: hands a web address or a mail link to the user's
// desktop (browser, mail program). Whether anything opened is not reported;
// nothing here throws.
void ShellOpen(const std::string& address);

// Tests capture the address here instead of launching anything; an empty
// hook restores the real shell.
void SetShellOpenHook(std::function<void(const std::string&)> hook);
