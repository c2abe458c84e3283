#pragma once

// The key under which the program keeps its settings (the window, the server, the user and the choices beside them).
inline constexpr const char* SettingsKey = "\\Software\\Quorvel\\Vexmar\\Setup";
