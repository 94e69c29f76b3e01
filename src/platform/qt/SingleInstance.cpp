#include "platform/qt/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#ifdef _WIN32
#include <QFile>
#include <QFileInfo>

#include <windows.h>

#include "platform/os/ForegroundWindow.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kt57::gui {

namespace {

// "QZ KT57 Gaming Software Semaphore" → a file name without blanks or separators.
QString FileNameOf(const QString& name) {
    QString out;
    for (QChar c : name) out += (c.isLetterOrNumber() || c == '-' || c == '_') ? c : QChar('_');
    return out.isEmpty() ? QStringLiteral("kt57") : out;
}

constexpr char kMagic[] = "KT57MSG";

#ifndef _WIN32
QString FallbackFolder() {
    return QDir::tempPath() + "/kt57-" + QString::number(::getuid());
}

// Whether files in the folder can be trusted to be this user's: a folder of this user that no
// one else may write to. The fallback folder lies in the shared temporary folder, so it must be
// exactly the folder we make there: no symbolic link, and private (mode 0700).
bool TrustedFolder(const QString& folder, bool fallback, QString* why) {
    const QByteArray path = folder.toLocal8Bit();
    struct stat st {};
    const int got = fallback ? ::lstat(path.constData(), &st) : ::stat(path.constData(), &st);
    QString problem;
    if (got != 0)
        problem = "does not exist";
    else if (S_ISLNK(st.st_mode))
        problem = "is a symbolic link";
    else if (!S_ISDIR(st.st_mode))
        problem = "is not a folder";
    else if (st.st_uid != ::getuid())
        problem = "belongs to another user";
    else if (fallback && (st.st_mode & 077) != 0)
        problem = "is open to other users (it must have mode 0700)";
    else if (!fallback && (st.st_mode & 022) != 0)
        problem = "may be written by other users";
    if (problem.isEmpty()) return true;
    if (why) *why = "the runtime folder " + folder + " " + problem;
    return false;
}

// A regular file of this user, on an open descriptor.
bool OwnRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

#else
// The user's own temporary folder; its files are this user's.
bool TrustedFolder(const QString& folder, bool, QString* why) {
    if (QFileInfo(folder).isDir()) return true;
    if (why) *why = "the runtime folder " + folder + " " + "is not a folder";
    return false;
}

// The other end of a pipe connection: the client (server = false) or the server process.
int64_t PipePeer(qintptr descriptor, bool server) {
    ULONG pid = 0;
    const HANDLE pipe = reinterpret_cast<HANDLE>(descriptor);
    const BOOL ok =
        server ? GetNamedPipeServerProcessId(pipe, &pid) : GetNamedPipeClientProcessId(pipe, &pid);
    return ok ? static_cast<int64_t>(pid) : 0;
}

#endif

}  // namespace

#ifdef _WIN32
QString SingleInstance::DefaultRuntimeFolder() {
    return QDir::tempPath();
}

SingleInstance::SingleInstance(const QString& name, const QString& runtimeFolder) {
    folder_ = runtimeFolder.isEmpty() ? DefaultRuntimeFolder() : runtimeFolder;
    // Named pipes share one namespace for all users: the name carries the user and the folder,
    // and Send checks who listens.
    const QString scope = QString::number(qHash(QDir::cleanPath(folder_).toLower()), 16);
    socketPath_ = "kt57-" + FileNameOf(qEnvironmentVariable("USERNAME")) + "-" + FileNameOf(name) +
                  "-" + scope;
    lockPath_ = folder_ + "/" + FileNameOf(name) + ".pid";
    // The user's copy holds the semaphore of the program's name; a copy on a folder of its own
    // never meets it.
    semaphoreName_ = runtimeFolder.isEmpty() ? name : name + " " + scope;
}
#else
QString SingleInstance::DefaultRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return QString::fromLocal8Bit(runtime);
    // No runtime folder: a folder of our own in the temporary folder. An existing one is only
    // used when it passes the checks of TrustedFolder.
    const QString dir = FallbackFolder();
    ::mkdir(dir.toLocal8Bit().constData(), 0700);
    return dir;
}

SingleInstance::SingleInstance(const QString& name, const QString& runtimeFolder) {
    folder_ = runtimeFolder.isEmpty() ? DefaultRuntimeFolder() : runtimeFolder;
    folderIsFallback_ = runtimeFolder.isEmpty() && folder_ == FallbackFolder();
    socketPath_ = folder_ + "/" + FileNameOf(name) + ".socket";
    lockPath_ = folder_ + "/" + FileNameOf(name) + ".lock";
}
#endif

SingleInstance::~SingleInstance() {
    Release();
}

#ifdef _WIN32
bool SingleInstance::IsClaimed() const {
    return semaphore_ != nullptr;
}

bool SingleInstance::Claim(QString* error) {
    if (IsClaimed()) return true;
    if (!TrustedFolder(folder_, false, error)) return false;
    std::string why;
    semaphore_ = platform::InstanceSemaphore::Claim(semaphoreName_.toStdString(), why);
    if (!semaphore_) {
        // Held by another copy: no error, as with a lock held elsewhere.
        if (error && !platform::InstanceSemaphore::IsHeld(semaphoreName_.toStdString()))
            *error = QString::fromStdString(why);
        return false;
    }
    QFile pid(lockPath_);
    if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate)) pid.write(LockText({}));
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
    for (QLocalSocket* socket : connections_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    connections_.clear();
    if (server_) {
        server_->close();
        server_.reset();
    }
    semaphore_.reset();
}

int SingleInstance::OpenLockForReading() const {
    return -1;  // the process id file is read with QFile
}

bool SingleInstance::IsHeldElsewhere() const {
    return !semaphore_ && platform::InstanceSemaphore::IsHeld(semaphoreName_.toStdString());
}

QByteArray SingleInstance::ReadLockText() const {
    QFile file(lockPath_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(64);
}

void SingleInstance::SetHolderNote(const QByteArray& note) {
    if (!IsClaimed()) return;
    QFile pid(lockPath_);
    if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate)) pid.write(LockText(note));
}

#else
bool SingleInstance::IsClaimed() const {
    return lockFd_ >= 0;
}

bool SingleInstance::Claim(QString* error) {
    if (IsClaimed()) return true;
    if (!TrustedFolder(folder_, folderIsFallback_, error)) return false;
    // A local socket's name has a fixed room (the address's path field, less its terminating
    // zero and the byte the local server keeps); a longer one cannot be listened on, so nothing
    // is made (no lock file either) and the user learns which path is too long.
    const size_t socketBytes = static_cast<size_t>(socketPath_.toLocal8Bit().size());
    constexpr size_t kSocketRoom = sizeof(sockaddr_un::sun_path) - 2;
    if (socketBytes > kSocketRoom) {
        if (error)
            *error = QString(
                         "the socket path %1 is %2 bytes long, longer than the %3 bytes a "
                         "local socket's name may have; set XDG_RUNTIME_DIR to a shorter "
                         "folder")
                         .arg(socketPath_)
                         .arg(socketBytes)
                         .arg(kSocketRoom);
        return false;
    }
    const QByteArray lock = lockPath_.toLocal8Bit();
    // Never through a symbolic link, never a FIFO or device, never a file of another user: what
    // is truncated below is our own lock file.
    const int fd =
        ::open(lock.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "the lock file " + lockPath_ + " cannot be opened";
        return false;
    }
    if (!OwnRegularFile(fd)) {
        ::close(fd);
        if (error) *error = "the lock file " + lockPath_ + " is no regular file of this user";
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    SetHolderNote({});

    // The lock is ours, so a socket file left behind is stale.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    if (!server_->listen(socketPath_)) {
        if (error) *error = "cannot listen on " + socketPath_ + ": " + server_->errorString();
        server_.reset();
        // The lock file is ours (we hold it): it goes, so a copy that never ran leaves none.
        ::unlink(lock.constData());
        Release();
        return false;
    }
    return true;
}

void SingleInstance::Release() {
    for (QLocalSocket* socket : connections_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    connections_.clear();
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

int SingleInstance::OpenLockForReading() const {
    if (!TrustedFolder(folder_, folderIsFallback_, nullptr)) return -1;
    const int fd =
        ::open(lockPath_.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!OwnRegularFile(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SingleInstance::IsHeldElsewhere() const {
    const int fd = OpenLockForReading();
    if (fd < 0) return false;
    bool held = false;
    if (lockFd_ < 0) {
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        if (!held) ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

QByteArray SingleInstance::ReadLockText() const {
    const int fd = OpenLockForReading();
    if (fd < 0) return {};
    char buffer[64] = {};
    const auto n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, static_cast<int>(n)) : QByteArray();
}

void SingleInstance::SetHolderNote(const QByteArray& note) {
    if (lockFd_ < 0) return;
    // Written in one piece after the truncation: a reader sees the old text, nothing, or the
    // new one, and takes nothing for a process id that is not a whole number and line.
    const QByteArray text = LockText(note);
    if (::ftruncate(lockFd_, 0) == 0) {
        [[maybe_unused]] const auto written =
            ::pwrite(lockFd_, text.constData(), static_cast<size_t>(text.size()), 0);
    }
}

#endif

QByteArray SingleInstance::LockText(const QByteArray& note) const {
#ifdef _WIN32
    const qulonglong pid = GetCurrentProcessId();
#else
    const qulonglong pid = static_cast<qulonglong>(::getpid());
#endif
    QByteArray word;
    for (char c : note)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) word += c;
    return QByteArray::number(pid) + "\n" + (word.isEmpty() ? QByteArray() : word + "\n");
}

int64_t SingleInstance::HolderProcessId() const {
    const QByteArray text = ReadLockText();
    const int end = text.indexOf('\n');
    if (end <= 0) return 0;
    bool ok = false;
    const qlonglong pid = text.left(end).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

QByteArray SingleInstance::HolderNote() const {
    const QList<QByteArray> lines = ReadLockText().split('\n');
    // "<pid>", the note, and the empty rest after the last line feed.
    return lines.size() >= 3 && HolderProcessId() > 0 ? lines[1] : QByteArray();
}

bool SingleInstance::Send(uint32_t message, uint64_t wParam, int64_t lParam, int timeoutMs) const {
    // A socket in a folder others can write to may be anyone's.
    if (!TrustedFolder(folder_, folderIsFallback_, nullptr)) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) return false;
#ifdef _WIN32
    // Anyone could have made a pipe of this name first: only the holder of the lock is told.
    const int64_t server = PipePeer(socket.socketDescriptor(), true);
    if (server == 0 || server != HolderProcessId() || !platform::ProcessOfThisUser(server))
        return false;
#endif
    const QByteArray line = QByteArray(kMagic) + ' ' + QByteArray::number(message) + ' ' +
                            QByteArray::number(static_cast<qulonglong>(wParam)) + ' ' +
                            QByteArray::number(static_cast<qlonglong>(lParam)) + '\n';
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

void SingleInstance::Drop(QLocalSocket* socket) {
    const auto it = std::find(connections_.begin(), connections_.end(), socket);
    if (it == connections_.end()) return;
    connections_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::OnNewConnection() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        // Only a peer of this user may talk to us, whatever the socket file's mode says.
#ifdef _WIN32
        if (!platform::ProcessOfThisUser(PipePeer(socket->socketDescriptor(), false))) {
#else
        ucred cred{};
        socklen_t len = sizeof cred;
        const int fd = static_cast<int>(socket->socketDescriptor());
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
#endif
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Owned by this object, not the server: a handler that gives the instance up (an exit
        // request) closes the server while this socket is still being read.
        socket->setParent(this);
        // What a peer may make us hold: a few connections, each with at most one line.
        while (static_cast<int>(connections_.size()) >= std::max(1, limits_.maxConnections))
            Drop(connections_.front());
        connections_.push_back(socket);
        socket->setReadBufferSize(limits_.maxLineBytes);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(limits_.idleTimeoutMs);
        QPointer<SingleInstance> self(this);
        QPointer<QLocalSocket> guarded(socket);
        connect(idle, &QTimer::timeout, this, [self, guarded] {
            if (self && guarded) self->Drop(guarded.data());
        });
        idle->start();
        connect(socket, &QLocalSocket::disconnected, this, [self, guarded] {
            if (self && guarded) self->Drop(guarded.data());
        });
        auto read = [self, guarded, idle] {
            while (self && guarded && guarded->canReadLine()) {
                QLocalSocket* socket = guarded.data();
                idle->start();
                const QList<QByteArray> parts =
                    socket->readLine(self->limits_.maxLineBytes + 1).trimmed().split(' ');
                bool ok1 = false, ok2 = false, ok3 = false;
                if (parts.size() != 4 || parts[0] != kMagic) continue;
                const uint32_t message = parts[1].toUInt(&ok1);
                const uint64_t wParam = parts[2].toULongLong(&ok2);
                const int64_t lParam = parts[3].toLongLong(&ok3);
                if (!(ok1 && ok2 && ok3)) continue;
                ++self->messagesReceived_;
                if (self->handler_) self->handler_(message, wParam, lParam);
            }
            // A full buffer without a line feed is no message of ours.
            if (self && guarded && !guarded->canReadLine() &&
                guarded->bytesAvailable() >= self->limits_.maxLineBytes)
                self->Drop(guarded.data());
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // What arrived with the connection is not announced again.
        if (socket->bytesAvailable() > 0) read();
    }
}

#ifdef _WIN32
// ---- the process that holds the lock ----------------------------------------------------------

std::optional<ProcessIdentity> OurKt57Process(int64_t pid) {
    if (pid <= 0 || pid == static_cast<int64_t>(GetCurrentProcessId())) return std::nullopt;
    const std::optional<uint64_t> started = platform::ProcessStartTime(pid);
    if (!started || !platform::ProcessOfThisUser(pid)) return std::nullopt;
    const QString program =
        QFileInfo(QString::fromStdString(platform::ProgramPathOfProcess(pid))).fileName();
    if (program.compare("kt57.exe", Qt::CaseInsensitive) != 0) return std::nullopt;
    // The identity is read again after the checks: the same process passed all of them.
    if (platform::ProcessStartTime(pid) != started) return std::nullopt;
    return ProcessIdentity{pid, *started};
}

bool ProcessEnded(const ProcessIdentity& process) {
    return platform::ProcessStartTime(process.pid) != process.startTime;
}

bool EndProcess(const ProcessIdentity& process) {
    HANDLE handle = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                static_cast<DWORD>(process.pid));
    if (!handle) return false;
    // Checked on the open handle: the id cannot go to another process while it is held.
    bool ended = false;
    const std::optional<ProcessIdentity> now = OurKt57Process(process.pid);
    if (now && now->startTime == process.startTime) ended = TerminateProcess(handle, 1) != 0;
    CloseHandle(handle);
    return ended;
}

#else
// ---- the process that holds the lock ----------------------------------------------------------

namespace {

struct ProcessStat {
    char state = 0;
    uint64_t startTime = 0;
    std::string command;
};

// Fields of /proc/PID/stat: "pid (command) state ppid …", the start time being field 22.
std::optional<ProcessStat> ReadProcessStat(int64_t pid) {
#if defined(__linux__)
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text)) return std::nullopt;
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessStat stat;
    stat.command = text.substr(open + 1, close - open - 1);
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int number = 3; fields >> field; ++number) {
        if (number == 3) stat.state = field.empty() ? 0 : field[0];
        if (number == 22) {
            stat.startTime = std::strtoull(field.c_str(), nullptr, 10);
            return stat;
        }
    }
#else
    (void)pid;
#endif
    return std::nullopt;
}

// The "Uid:" line of /proc/PID/status: real, effective, saved and file-system user ids.
bool RunsAsThisUser(int64_t pid) {
#if defined(__linux__)
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream ids(line.substr(4));
        unsigned long real = 0, effective = 0;
        if (!(ids >> real >> effective)) return false;
        return real == ::getuid() && effective == ::getuid();
    }
#else
    (void)pid;
#endif
    return false;
}

bool Running(const ProcessStat& stat) {
    return stat.state != 'Z' && stat.state != 'X' && stat.state != 'x';
}

}  // namespace

std::optional<ProcessIdentity> OurKt57Process(int64_t pid) {
#if defined(__linux__)
    if (pid <= 0 || pid == static_cast<int64_t>(::getpid())) return std::nullopt;
    const std::string proc = "/proc/" + std::to_string(pid);
    // Started by this user and running as this user. (The owner of /proc/PID is no proof: it
    // is root for a process that changed its identity.)
    if (!RunsAsThisUser(pid)) return std::nullopt;
    const std::optional<ProcessStat> stat = ReadProcessStat(pid);
    if (!stat || !Running(*stat)) return std::nullopt;
    bool kt57 = stat->command == "kt57";
    if (!kt57) {
        char target[4096];
        const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
        if (n > 0) {
            std::string exe(target, static_cast<size_t>(n));
            const std::string deleted = " (deleted)";  // the program was replaced meanwhile
            if (exe.size() > deleted.size() &&
                exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.resize(exe.size() - deleted.size());
            kt57 = exe.substr(exe.rfind('/') + 1) == "kt57";
        }
    }
    // The identity is read again after the checks: the same process passed all of them.
    const std::optional<ProcessStat> again = ReadProcessStat(pid);
    if (!kt57 || !again || again->startTime != stat->startTime) return std::nullopt;
    return ProcessIdentity{pid, stat->startTime};
#else
    (void)pid;
    return std::nullopt;
#endif
}

bool ProcessEnded(const ProcessIdentity& process) {
    const std::optional<ProcessStat> stat = ReadProcessStat(process.pid);
    return !stat || !Running(*stat) || stat->startTime != process.startTime;
}

bool EndProcess(const ProcessIdentity& process) {
    const std::optional<ProcessIdentity> now = OurKt57Process(process.pid);
    if (!now || now->startTime != process.startTime) return false;
    return ::kill(static_cast<pid_t>(process.pid), SIGKILL) == 0;
}

#endif

}  // namespace kt57::gui
