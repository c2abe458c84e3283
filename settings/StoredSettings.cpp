#include "settings/StoredSettings.h"

void LoadSettings(TSettingsForm& form) {
    (void)form;
}

void SaveSettings(TSettingsForm& form) {
    (void)form;
}
