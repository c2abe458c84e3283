#pragma once

#include "settings/TSettingsForm.h"

// The start-up entry "Vexmar": the desktop entry Vexmar.desktop in the user's
// own autostart folder ($XDG_CONFIG_HOME/autostart, TUserAutostartEntry),
// naming the running program's file. The menu item's check mark always shows
// whether that file is really there after the attempt; when the attempt
// fails, the form is told why, once (TSettingsForm::TellAutoStartProblem).

// Writes the entry, then ticks the menu item when the entry is there. Never throws.
void EnableAutoStart(TSettingsForm& form);

// Removes the entry, then unticks the menu item unless the entry is still
// there. An entry an earlier version left in the system-wide autostart folder
// (the first of $XDG_CONFIG_DIRS + /autostart) is removed too when the user
// may; otherwise it is left alone, silently. Never throws; nothing to remove
// is no error.
void DisableAutoStart(TSettingsForm& form);

// The menu item's click: turns the check mark over and applies the new choice.
void AutorunatWindowsstartup1Click(TSettingsForm& form);
