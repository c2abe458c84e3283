#pragma once

#include <string>

// The full path of the running program's file, as the system reports it for
// the process (/proc/self/exe, links resolved). Throws std::system_error when
// the system cannot tell.
std::string GetModuleFileName();
