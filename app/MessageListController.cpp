#include "app/MessageListController.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>

#include "app/ChosenDeleter.h"
#include "app/MessageListModel.h"
#include "app/MessageListWindow.h"
#include "app/MessageSortProxy.h"
#include "app/OverviewLoader.h"
#include "app/PlaintextPrompt.h"
#include "app/RunHistory.h"
#include "app/SessionSetup.h"
#include "app/TrustPrompt.h"
#include "deletion/ChosenDeletion.h"
#include "net/IdException.h"
#include "net/ServerAddress.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "platform/gui/Application.h"
#include "report/AfterSession.h"
#include "report/ChoiceReport.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Joined(const std::vector<std::string>& lines, const char* separator) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : separator) + line;
    }
    return text;
}

}  // namespace

TMessageListController::TMessageListController(TMessageListWindow& window) : QObject(&window), Window(window) {}

TMessageListController::~TMessageListController() = default;

void TMessageListController::Load(const std::string& server, const std::string& userId, const std::string& password) {
    const TServerAddress address = TServerAddress::Parse(server);
    if (Deleter) {
        // Stopping the deletion here would wait on this thread for its
        // session to end; it reads the list again when it ends anyway, so the
        // load waits for that and then reads what was asked for.
        PendingLoad = TPendingLoad{server, userId, password};
        Window.StatusLabel->setText(Text(Tr("The list is read again once the deletion has ended")));
        return;
    }
    Loader.reset();
    // The same mailbox read again while the person looks at it keeps their
    // ticks; a window opened anew, or another mailbox, starts with none.
    if (Window.isVisible() && address.Key() == ServerKey && userId == Settings.UserId) {
        Window.Model->ClearKeepingChoice();
    } else {
        Window.Model->Clear();
    }
    ServerKey = address.Key();
    TypedServer = Trim(server);
    Start(SessionSetup::SettingsFor(address, userId, password));
}

void TMessageListController::ShowConnecting() {
    Window.StatusLabel->setText(Text(TrFormat("Connecting to {0}", Settings.Host)));
    Window.Progress->setRange(0, 0);
}

void TMessageListController::Start(const TSessionSettings& settings) {
    Settings = settings;
    Settings.KeepAliveInterval = Window.KeepAliveInterval;
    LoadHandled = false;
    SessionHeld = false;
    HoldEndReason.reset();
    RefusedTopText.clear();
    Window.ShowLoading(true);
    // While rows arrive, a sorted list takes each batch at its end: placed
    // one by one into the sorted order, a batch of rows whose places are
    // scattered costs the proxy a pass over every row for each of them. The
    // list is sorted again when the load ends.
    Window.Proxy->setDynamicSortFilter(false);
    ShowConnecting();
    TOverviewLoader::TCallbacks callbacks;
    callbacks.OnMessages = [this](std::vector<TMailboxMessage> messages) { Window.Model->Append(std::move(messages)); };
    callbacks.OnProgress = [this](int64_t read, int64_t total) { ShowProgress(read, total); };
    // Handled after the loader's own call has returned: what comes next (a
    // box, a new load) may replace the loader.
    const unsigned number = ++LoadNumber;
    callbacks.OnEnded = [this, number](const TOverviewResult& result) {
        QTimer::singleShot(0, this, [this, number, result] {
            if (number == LoadNumber) {
                Application.RunHandler([this, &result] { Ended(result); });
            }
        });
    };
    // Queued after the end's own handling, which it corrects.
    callbacks.OnHoldEnded = [this, number](const std::string& reason) {
        QTimer::singleShot(0, this, [this, number, reason] {
            if (number == LoadNumber) {
                Application.RunHandler([this, &reason] { HoldEnded(reason); });
            }
        });
    };
    Loader = std::make_unique<TOverviewLoader>(Settings, std::move(callbacks));
}

bool TMessageListController::Loading() const {
    // Until the window has handled the end (sorted, told, asked about a
    // certificate), not only until the worker has ended. A loader kept after
    // that only holds the session open for the deletion.
    return Loader != nullptr && !LoadHandled;
}

void TMessageListController::Cancel() {
    if (Loading()) {
        Loader->Cancel();
    }
    if (Deleter) {
        Deleter->Cancel();
    }
}

bool TMessageListController::Deleting() const {
    return Deleter != nullptr;
}

void TMessageListController::LetHeldSessionGo() {
    if (!Loading()) {
        Loader.reset();
    }
}

void TMessageListController::DeleteChosen() {
    TMessageListModel& model = *Window.Model;
    if (Loading() || Deleter || model.ChosenCount() == 0) {
        return;
    }
    if (!ConfirmDeletion(model.ChosenCount(), model.ChosenSize())) {
        return;
    }
    std::vector<TChosenMessage> chosen;
    for (const TMailboxMessage& message : model.ChosenList()) {
        chosen.push_back(TChosenDeletion::ChosenOf(message));
    }
    // Words for what the rules chose, as the history keeps them and as the
    // boxes show them; ticks changed by hand have none.
    const bool byRules = !model.ChosenByHand() && model.Applied().HasRules();
    const std::string rules = byRules ? model.Applied().Describe() : std::string();
    const std::string shownRules = byRules ? model.Applied().DescribeInUsersLanguage() : std::string();
    Window.ShowLoading(true);
    ShowConnecting();
    TChosenDeleter::TCallbacks callbacks;
    callbacks.OnProgress = [this](TSessionStage stage, int64_t done, int64_t total) {
        ShowDeletionProgress(stage, done, total);
    };
    const unsigned number = ++LoadNumber;
    callbacks.OnEnded = [this, number, rules, shownRules](const TEmptyResult& result) {
        QTimer::singleShot(0, this, [this, number, rules, shownRules, result] {
            if (number == LoadNumber) {
                Application.RunHandler(
                    [this, &result, &rules, &shownRules] { DeletionEnded(result, rules, shownRules); });
            }
        });
    };
    // The overview's session when it was held (a server without unique ids):
    // the deletion then goes in it, by number. Its worker may be waiting for
    // the answer to a NOOP; the deletion's worker waits for that, not this
    // thread.
    THeldSession session = Loader ? Loader->TakeSession() : THeldSession();
    Loader.reset();
    SessionHeld = false;
    Deleter = session ? std::make_unique<TChosenDeleter>(std::move(session), std::move(chosen), std::move(callbacks))
                      : std::make_unique<TChosenDeleter>(Settings, std::move(chosen), std::move(callbacks));
    Window.ShowDeleteButton();
}

bool TMessageListController::ConfirmDeletion(size_t count, int64_t size) const {
    const auto messages = static_cast<int64_t>(count);
    const std::string text = TrPluralFormat(
        "Delete {0} message ({1}) from {2} at {3}?\n\nThey are removed from the server for good. Messages that "
        "arrived after the list was read are kept.",
        "Delete {0} messages ({1}) from {2} at {3}?\n\nThey are removed from the server for good. Messages that "
        "arrived after the list was read are kept.",
        static_cast<uint64_t>(messages), GroupedNumber(messages), ApproximateSize(size), Printable(Settings.UserId),
        Printable(TypedServer));
    // No is the default: Enter alone deletes nothing.
    return Application.MessageBox(text, Application.Title, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void TMessageListController::ShowDeletionProgress(TSessionStage stage, int64_t done, int64_t total) {
    switch (stage) {
        case TSessionStage::Connecting:
            Window.StatusLabel->setText(Text(TrFormat("Connecting to {0}", Settings.Host)));
            return;
        case TSessionStage::Counting:
            Window.StatusLabel->setText(Text(Tr("Finding the chosen messages")));
            return;
        case TSessionStage::Deleting:
            if (total > 0) {
                Window.Progress->setRange(0, static_cast<int>(total));
                Window.Progress->setValue(static_cast<int>(done));
            }
            Window.StatusLabel->setText(
                Text(TrFormat("Deleting: {0} of {1}", GroupedNumber(done), GroupedNumber(total))));
            return;
        case TSessionStage::Quitting:
        case TSessionStage::Done:
            Window.StatusLabel->setText(Text(Tr("Ending the session")));
            return;
    }
}

void TMessageListController::DeletionEnded(const TEmptyResult& result, const std::string& rules,
                                           const std::string& shownRules) {
    Deleter.reset();
    const TAfterSession after = SessionSetup::After(result, ServerKey);
    if (after.RememberTls) {
        SessionSetup::RememberTls(ServerKey);
    }
    Window.ShowLoading(false);
    TRunHistory::Add(TRunHistory::WindowRun(Settings.Host, Settings.UserId, rules.empty() ? "chosen by hand" : rules,
                                            TRunHistory::AccountOf(ServerKey, Settings.UserId)),
                     result, Settings);
    const std::vector<std::string> lines =
        ChoiceWindowLines(result, shownRules, Settings.UserId, TypedServer, after.Failed);
    Window.StatusLabel->setText(lines.empty() ? QString() : Text(lines.front()));
    if (after.Failed) {
        // The failure's sentence, then what was removed and what was kept:
        // the list read again below shows the mailbox, not what happened.
        std::string told = Joined(lines, " ");
        if (!result.Hint.empty()) {
            told += (told.empty() ? "" : " ") + result.Hint;
        }
        SessionSetup::ShowFailure(result.Failure, result.Cause, told, TypedServer, Settings);
    } else {
        Application.MessageBox(Joined(lines, "\n"), Application.Title, MB_ICONINFORMATION | MB_OK);
    }
    // What is left, read anew: the numbers have changed. The ticks of the
    // messages still there stay, and nothing else is ticked: neither what
    // was unticked by hand nor mail that arrived meanwhile. A list asked for
    // while the deletion ran is read instead, with its own fields.
    if (PendingLoad) {
        const TPendingLoad load = std::move(*PendingLoad);
        PendingLoad.reset();
        Load(load.Server, load.UserId, load.Password);
        return;
    }
    Window.Model->ClearKeepingChoice();
    Start(Settings);
}

void TMessageListController::ShowProgress(int64_t read, int64_t total) {
    if (total <= 0) {
        return;
    }
    Window.Model->ExpectRows(static_cast<size_t>(total));
    Window.Progress->setRange(0, static_cast<int>(total));
    Window.Progress->setValue(static_cast<int>(read));
    Window.StatusLabel->setText(Text(TrFormat("Reading headers: {0} of {1}", GroupedNumber(read), GroupedNumber(total))));
}

void TMessageListController::Ended(const TOverviewResult& result) {
    LoadHandled = true;
    if (!result.Held) {
        Loader.reset();
    }
    const TAfterSession after = SessionSetup::After(result, ServerKey);
    if (after.RememberTls) {
        SessionSetup::RememberTls(ServerKey);
    }
    Window.ShowLoading(false);
    TMessageSortProxy& proxy = *Window.Proxy;
    proxy.setDynamicSortFilter(true);
    if (proxy.sortColumn() >= 0) {
        proxy.sort(proxy.sortColumn(), proxy.sortOrder());
    }
    Window.Model->FinishLoad(!result.Cancelled, TSelection::Now());
    const auto read = static_cast<int64_t>(Window.Model->Messages().size());
    if (result.Cancelled) {
        Window.StatusLabel->setText(Text(TrPluralFormat("Cancelled: {0} of {1} messages read",
                                                        "Cancelled: {0} of {1} messages read",
                                                        static_cast<uint64_t>(std::max(result.Count, 0)),
                                                        GroupedNumber(read), GroupedNumber(result.Count))));
        return;
    }
    if (result.Ok()) {
        SessionHeld = result.Held;
        RefusedTopText = TMailboxOverview::RefusedTopSentence(result.HeadersRefused, result.Read);
        ShowLoaded();
        return;
    }
    Window.StatusLabel->setText(Text(TrPluralFormat("Stopped after {0} messages", "Stopped after {0} messages",
                                                    static_cast<uint64_t>(read), GroupedNumber(read))));
    if (after.Question == TAfterSession::TQuestion::Trust) {
        const EIdCertificateError certificate = SessionSetup::UnverifiedCertificate(result);
        if (AskToTrustCertificate(ServerKey, certificate)) {
            // A fresh session that accepts exactly the certificate just trusted.
            TSessionSettings trusted = Settings;
            trusted.TrustedFingerprint = certificate.Facts.Fingerprint;
            Start(trusted);
        }
        return;
    }
    if (after.Question == TAfterSession::TQuestion::Plaintext) {
        if (MaySendPasswordInPlainText(ServerKey)) {
            TSessionSettings plain = Settings;
            plain.PlaintextAllowed = true;
            Start(plain);
        }
        return;
    }
    if (result.Error || !result.Cause.empty()) {
        SessionSetup::ShowFailure(result.Failure, result.Cause, result.Hint, TypedServer, Settings);
    }
}

void TMessageListController::HoldEnded(const std::string& reason) {
    HoldEndReason = reason;
    if (LoadHandled && SessionHeld) {
        ShowLoaded();
    }
}

void TMessageListController::ShowLoaded() {
    const auto count = static_cast<int64_t>(Window.Model->Messages().size());
    std::string text = TrPluralFormat("{0} messages at {1}", "{0} messages at {1}", static_cast<uint64_t>(count),
                                      GroupedNumber(count), Settings.Host);
    if (SessionHeld && !HoldEndReason) {
        text += Tr("; the server gives no unique ids, so the session stays open for the deletion");
    } else if (SessionHeld) {
        text += TrFormat(
            "; the server gives no unique ids, and the session kept open for the deletion has ended ({0}): a "
            "deletion matches number, size and Message-ID in a new session",
            Printable(*HoldEndReason));
    }
    if (!RefusedTopText.empty()) {
        text += ". " + RefusedTopText;
    }
    Window.StatusLabel->setText(Text(text));
}
