#pragma once

#include "settings/TSettingsForm.h"

// The start-up entry: value "Vexmar" under HKEY_LOCAL_MACHINE
// "Software\Microsoft\Windows\CurrentVersion\Run" (the system-wide autostart
// folder here), naming the running program's file.

// Writes the entry, then ticks the menu item. Never throws: a failure (for
// instance no rights on the folder) leaves the entry unchanged, silently.
void EnableAutoStart(TSettingsForm& form);

// Removes the entry (the key itself stays), then unticks the menu item. Never
// throws; nothing to remove or no rights is no error.
void DisableAutoStart(TSettingsForm& form);

// The menu item's click: turns the check mark over and applies the new choice.
void AutorunatWindowsstartup1Click(TSettingsForm& form);
