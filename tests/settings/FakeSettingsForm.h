#pragma once

#include <string>
#include <vector>

#include "settings/TSettingsForm.h"

// The main window as the settings code sees it, in its design-time state, and
// counting how often the start-up choice was applied to the menu item and
// keeping what the user was told about the start-up entry.
class TFakeSettingsForm : public TSettingsForm {
public:
    static constexpr int DesignTop = 123;
    static constexpr int DesignLeft = 456;
    static constexpr const char* DesignServer = "pop.example.com";
    static constexpr const char* DesignUserId = "you";

    int Top() const override { return TopValue; }
    void SetTop(int value) override { TopValue = value; }
    int Left() const override { return LeftValue; }
    void SetLeft(int value) override { LeftValue = value; }
    std::string ServerText() const override { return Server; }
    void SetServerText(const std::string& value) override { Server = value; }
    std::string UserIdText() const override { return UserId; }
    void SetUserIdText(const std::string& value) override { UserId = value; }
    std::string PasswordText() const override { return Password; }
    void SetPasswordText(const std::string& value) override { Password = value; }
    bool RememberPassword() const override { return Remember; }
    void SetRememberPassword(bool value) override { Remember = value; }
    bool AutoRunChecked() const override { return AutoRun; }
    void SetAutoRunChecked(bool value) override {
        AutoRun = value;
        ++AutoRunSettings;
    }
    void TellAutoStartProblem(const std::string& text) override { AutoStartProblems.push_back(text); }

    int TopValue = DesignTop;
    int LeftValue = DesignLeft;
    std::string Server = DesignServer;
    std::string UserId = DesignUserId;
    std::string Password;
    bool Remember = false;
    bool AutoRun = true;
    int AutoRunSettings = 0;
    std::vector<std::string> AutoStartProblems;
};
