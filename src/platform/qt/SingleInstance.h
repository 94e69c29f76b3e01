#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#ifdef _WIN32
#include "platform/os/windows/InstanceSemaphore.h"
#endif

class QLocalSocket;

namespace kt57::gui {

// One running copy per user, and the messages a second start sends to it.
//
// The name stands for a lock file and a local socket in the user's runtime folder
// (XDG_RUNTIME_DIR, which only the user can enter; without it a folder of our own in the
// temporary folder). The folder is used only when it is a real folder (no symbolic link) owned by
// this user that no one else may write to; the fallback folder is made, or must be, mode 0700.
// The first copy holds an exclusive flock on the lock file for as long as it runs — the kernel
// drops it when the process ends, however it ends — and writes its process id into it; the lock
// is opened without following a symbolic link and used only when it is a regular file of this
// user. The copy listens on the socket with user-only access and accepts a connection only from a
// peer of the same user; a connection may send lines of a bounded length, is dropped when idle,
// and only a few are kept open at a time. A later copy finds the lock held and delivers its
// message through the socket.
//
// On Windows the lock is a named semaphore of the user's session, named as the program is (with
// the runtime folder's scope added when a folder is given), which the system drops when the
// holder ends; and the holder's process id is kept in a file of the runtime folder (the user's
// temporary folder); the socket is a named pipe with user-only access, and a connection is taken
// only from a client process of this user, a message delivered only to a server process that is
// the holder named in that file.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    using MessageHandler = std::function<void(uint32_t message, uint64_t wParam, int64_t lParam)>;

    // What the socket accepts from its peers.
    struct Limits {
        int maxLineBytes = 256;    // a message line is far shorter; a longer one ends the peer
        int maxConnections = 8;    // one more drops the oldest
        int idleTimeoutMs = 5000;  // a connection that sends no line for this long is dropped
    };

    // runtimeFolder empty: $XDG_RUNTIME_DIR, else a private folder in the temporary folder.
    explicit SingleInstance(const QString& name, const QString& runtimeFolder = {});
    ~SingleInstance() override;

    // True when this object now holds the lock and listens; false when another holder exists
    // or the lock cannot be made (then *error says why).
    bool Claim(QString* error = nullptr);
    bool IsClaimed() const;
    // Gives the lock and the socket up (done by the destructor too).
    void Release();

    void SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }
    // A word the holder puts beside its process id for a waiting second copy ("asking": the user
    // is being asked whether the program may end; "kept": the user chose to keep it running);
    // empty clears it. Only one word of letters.
    void SetHolderNote(const QByteArray& note);
    void SetLimits(const Limits& limits) { limits_ = limits; }

    // ---- the side of a second copy -------------------------------------------------------
    // Whether some copy (another process or another object) holds the lock now.
    bool IsHeldElsewhere() const;
    // The process id the holder wrote into the lock file; 0 when unknown (or when the folder or
    // the lock file is not one this user can trust).
    int64_t HolderProcessId() const;
    // The holder's note (SetHolderNote); empty when there is none or it cannot be trusted.
    QByteArray HolderNote() const;
    // Delivers one message to the holder without waiting for it to be handled. False when no
    // holder listens or the message could not be written within timeoutMs.
    bool Send(uint32_t message, uint64_t wParam, int64_t lParam, int timeoutMs = 1000) const;

    // Well-formed messages that reached the holder (handled or refused by the handler), so a test
    // can wait for a message to arrive instead of sleeping.
    uint64_t MessagesReceived() const { return messagesReceived_; }
    // Connections of peers the holder keeps open now.
    int OpenConnections() const { return static_cast<int>(connections_.size()); }

    const QString& SocketPath() const { return socketPath_; }
    const QString& LockPath() const { return lockPath_; }

    // The folder messages and locks live in when none is given.
    static QString DefaultRuntimeFolder();

  private:
    void OnNewConnection();
    void Drop(QLocalSocket* socket);
    // Opens the lock file for reading when it can be trusted; -1 otherwise.
    int OpenLockForReading() const;

    QString folder_;
    bool folderIsFallback_ = false;
    QString socketPath_;
    QString lockPath_;
    int lockFd_ = -1;
    // What the lock (or process id) file holds: "<pid>\n", then the note's line.
    QByteArray LockText(const QByteArray& note) const;
    QByteArray ReadLockText() const;
#ifdef _WIN32
    QString semaphoreName_;
    std::unique_ptr<platform::InstanceSemaphore> semaphore_;
#endif
    uint64_t messagesReceived_ = 0;
    Limits limits_;
    std::unique_ptr<QLocalServer> server_;
    std::vector<QLocalSocket*> connections_;  // oldest first
    MessageHandler handler_;
};

// ---- the process that holds the lock ----------------------------------------------------------

// What identifies a running process beyond its id (which the system hands out again).
struct ProcessIdentity {
    int64_t pid = 0;
    uint64_t startTime = 0;  // clock ticks after boot (Windows: the process's creation time)
};

// The identity of pid when it is a running process of this user whose program is "kt57"
// (its executable's name, or its command name); none for any other process, for this process,
// or when it cannot be told.
std::optional<ProcessIdentity> OurKt57Process(int64_t pid);
// Whether that process has ended (gone, a zombie, or its id taken by another process).
bool ProcessEnded(const ProcessIdentity& process);
// Ends that very process the hard way (SIGKILL; TerminateProcess on Windows), after checking once
// more that it is still the one identified; false when it is not or could not be ended.
bool EndProcess(const ProcessIdentity& process);

}  // namespace kt57::gui
