#include "platform/gui/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

const QByteArray Request = "show\n";
const QByteArray Reply = "ok\n";

}  // namespace

TSingleInstance::TSingleInstance(const QString& name, QObject* parent)
    : QObject(parent), Path(SocketPath(name)), Server(new QLocalServer(this)) {
    // Only the user's own processes may ask this copy for anything.
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server, &QLocalServer::newConnection, this, &TSingleInstance::Answer);
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::SocketPath(const QString& name) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime + QLatin1Char('/') + name + QStringLiteral(".socket");
    }
    return QDir::tempPath() + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::getuid()) +
           QStringLiteral(".socket");
}

bool TSingleInstance::HandOverToRunningCopy() {
    if (AskRunningCopy()) {
        return true;
    }
    if (Listen()) {
        return false;
    }
    // The socket is there but nobody answered: either a copy that started at
    // the same moment has just begun to listen, or the file was left by one
    // that was killed. The first is asked once more before the file is taken.
    if (AskRunningCopy()) {
        return true;
    }
    QLocalServer::removeServer(Path);
    Listen();
    return false;
}

bool TSingleInstance::AskRunningCopy() const {
    QLocalSocket socket;
    socket.connectToServer(Path);
    if (!socket.waitForConnected(AnswerTimeoutMs)) {
        return false;
    }
    socket.write(Request);
    if (!socket.waitForBytesWritten(AnswerTimeoutMs)) {
        return false;
    }
    // A copy that accepted the connection is alive even when its answer is
    // late; starting a second window beside it is what this guard prevents.
    while (!socket.canReadLine() && socket.waitForReadyRead(AnswerTimeoutMs)) {
    }
    return true;
}

bool TSingleInstance::Listen() {
    return Server->listen(Path);
}

void TSingleInstance::Answer() {
    while (QLocalSocket* socket = Server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                return;
            }
            const bool asked = socket->readLine() == Request;
            socket->write(Reply);
            socket->disconnectFromServer();
            if (asked) {
                emit ComeForward();
            }
        });
    }
}
