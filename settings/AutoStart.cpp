#include "settings/AutoStart.h"

void EnableAutoStart(TSettingsForm& form) {
    form.SetAutoRunChecked(true);
}

void DisableAutoStart(TSettingsForm& form) {
    form.SetAutoRunChecked(false);
}

void AutorunatWindowsstartup1Click(TSettingsForm& form) {
    form.SetAutoRunChecked(!form.AutoRunChecked());
    if (form.AutoRunChecked()) {
        EnableAutoStart(form);
    } else {
        DisableAutoStart(form);
    }
}
