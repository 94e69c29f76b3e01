#include "platform/qt/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kt57::gui {

namespace {

// "QZ KT57 Gaming Software Semaphore" → a file name without blanks or separators.
QString FileNameOf(const QString& name) {
    QString out;
    for (QChar c : name) out += (c.isLetterOrNumber() || c == '-' || c == '_') ? c : QChar('_');
    return out.isEmpty() ? QStringLiteral("kt57") : out;
}

constexpr char kMagic[] = "KT57MSG";

}  // namespace

QString SingleInstance::DefaultRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return QString::fromLocal8Bit(runtime);
    // No runtime folder: a folder of our own in the temporary folder, private to this user.
    const QString dir = QDir::tempPath() + "/kt57-" + QString::number(::getuid());
    ::mkdir(dir.toLocal8Bit().constData(), 0700);
    return dir;
}

SingleInstance::SingleInstance(const QString& name, const QString& runtimeFolder) {
    const QString folder = runtimeFolder.isEmpty() ? DefaultRuntimeFolder() : runtimeFolder;
    socketPath_ = folder + "/" + FileNameOf(name) + ".socket";
    lockPath_ = folder + "/" + FileNameOf(name) + ".lock";
}

SingleInstance::~SingleInstance() {
    Release();
}

bool SingleInstance::Claim(QString* error) {
    if (IsClaimed()) return true;
    const QByteArray lock = lockPath_.toLocal8Bit();
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "the lock file " + lockPath_ + " cannot be opened";
        return false;
    }
    struct stat st {};
    // A lock file that someone else owns is not ours to trust.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(fd);
        if (error) *error = "the lock file " + lockPath_ + " belongs to another user";
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    lockFd_ = fd;

    // The lock is ours, so a socket file left behind is stale.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    if (!server_->listen(socketPath_)) {
        if (error) *error = "cannot listen on " + socketPath_ + ": " + server_->errorString();
        server_.reset();
        Release();
        return false;
    }
    return true;
}

void SingleInstance::Release() {
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (lockFd_ >= 0) {
        ::flock(lockFd_, LOCK_UN);
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

bool SingleInstance::IsHeldElsewhere() const {
    const int fd = ::open(lockPath_.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = false;
    if (lockFd_ < 0) {
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        if (!held) ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

int64_t SingleInstance::HolderProcessId() const {
    const int fd = ::open(lockPath_.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[32] = {};
    const auto n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return 0;
    return std::strtoll(buffer, nullptr, 10);
}

bool SingleInstance::Send(uint32_t message, uint64_t wParam, int64_t lParam, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    const QByteArray line = QByteArray(kMagic) + ' ' + QByteArray::number(message) + ' ' +
                            QByteArray::number(static_cast<qulonglong>(wParam)) + ' ' +
                            QByteArray::number(static_cast<qlonglong>(lParam)) + '\n';
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

void SingleInstance::OnNewConnection() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        // Only a peer of this user may talk to us, whatever the socket file's mode says.
        ucred cred{};
        socklen_t len = sizeof cred;
        const int fd = static_cast<int>(socket->socketDescriptor());
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Owned by this object, not the server: a handler that gives the instance up (an exit
        // request) closes the server while this socket is still being read.
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<SingleInstance> self(this);
        QPointer<QLocalSocket> guarded(socket);
        auto read = [self, guarded] {
            while (self && guarded && guarded->canReadLine()) {
                QLocalSocket* socket = guarded.data();
                const QList<QByteArray> parts = socket->readLine(256).trimmed().split(' ');
                bool ok1 = false, ok2 = false, ok3 = false;
                if (parts.size() != 4 || parts[0] != kMagic) continue;
                const uint32_t message = parts[1].toUInt(&ok1);
                const uint64_t wParam = parts[2].toULongLong(&ok2);
                const int64_t lParam = parts[3].toLongLong(&ok3);
                if (!(ok1 && ok2 && ok3)) continue;
                ++self->messagesReceived_;
                if (self->handler_) self->handler_(message, wParam, lParam);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // What arrived with the connection is not announced again.
        if (socket->bytesAvailable() > 0) read();
    }
}

}  // namespace kt57::gui
