#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kt57::gui {

// One running copy per user, and the messages a second start sends to it.
//
// The name stands for a lock file and a local socket in the user's runtime folder
// (XDG_RUNTIME_DIR, which only the user can enter). The first copy holds an exclusive flock on
// the lock file for as long as it runs — the kernel drops it when the process ends, however it
// ends — and writes its process id into it; it listens on the socket with user-only access and
// accepts a connection only from a peer of the same user. A later copy finds the lock held and
// delivers its message through the socket.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    using MessageHandler = std::function<void(uint32_t message, uint64_t wParam, int64_t lParam)>;

    // runtimeFolder empty: $XDG_RUNTIME_DIR, else a private folder in the temporary folder.
    explicit SingleInstance(const QString& name, const QString& runtimeFolder = {});
    ~SingleInstance() override;

    // True when this object now holds the lock and listens; false when another holder exists
    // or the lock cannot be made (then *error says why).
    bool Claim(QString* error = nullptr);
    bool IsClaimed() const { return lockFd_ >= 0; }
    // Gives the lock and the socket up (done by the destructor too).
    void Release();

    void SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

    // ---- the side of a second copy -------------------------------------------------------
    // Whether some copy (another process or another object) holds the lock now.
    bool IsHeldElsewhere() const;
    // The process id the holder wrote into the lock file; 0 when unknown.
    int64_t HolderProcessId() const;
    // Delivers one message to the holder without waiting for it to be handled. False when no
    // holder listens or the message could not be written within timeoutMs.
    bool Send(uint32_t message, uint64_t wParam, int64_t lParam, int timeoutMs = 1000) const;

    // Well-formed messages that reached the holder (handled or refused by the handler), so a test
    // can wait for a message to arrive instead of sleeping.
    uint64_t MessagesReceived() const { return messagesReceived_; }

    const QString& SocketPath() const { return socketPath_; }
    const QString& LockPath() const { return lockPath_; }

    // The folder messages and locks live in when none is given.
    static QString DefaultRuntimeFolder();

  private:
    void OnNewConnection();

    QString socketPath_;
    QString lockPath_;
    int lockFd_ = -1;
    uint64_t messagesReceived_ = 0;
    std::unique_ptr<QLocalServer> server_;
    MessageHandler handler_;
};

}  // namespace kt57::gui
