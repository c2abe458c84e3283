#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One copy of the program per user. The first copy listens on a local socket
// of the user's own; a later start connects to it, asks it to come forward and
// ends. A socket file left behind by a copy that was killed is taken over, so
// it never stops a start. Throws nothing: when no socket can be set up at all,
// the program simply runs without the guard.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a later start waits for the running copy's answer.
    static constexpr int AnswerTimeoutMs = 5000;

    // name: the program's name, part of the socket's name.
    explicit TSingleInstance(const QString& name, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when another copy runs and has been asked to come forward (this
    // process should end); false when this process is the first copy and now
    // listens for later starts.
    bool HandOverToRunningCopy();

    // The socket's path: in $XDG_RUNTIME_DIR (which belongs to the user
    // alone) when set, else in the temporary folder with the user's id in its
    // name.
    static QString SocketPath(const QString& name);

signals:
    // A later start asked this copy to show its window.
    void ComeForward();

private:
    bool AskRunningCopy() const;
    bool Listen();
    void Answer();

    QString Path;
    QLocalServer* Server;
};
