// The single-instance lock and socket against other processes and other users: the lock file and
// its folder, the process a "Destroy" waits for and may end, and what a peer of the socket can
// make the running copy hold.
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"

namespace kt57::gui::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a stand-in copy puts beside its pid after it has taken the line, each for a while.
struct HolderNote {
    const char* word;
    int forMs;
};

// A running copy in another process, as far as the lock and the socket show it: it takes the
// lock and writes its pid into it, listens on the socket, takes one line, writes its notes one
// after the other, gives the lock up, and ends lingerMs later (never, when negative), as a copy
// that is still shutting down does. With keepRunning it keeps the lock after its notes and never
// ends, as a copy whose user kept it running. The child uses system calls only (it is forked from
// a process with threads).
class StandInCopy {
  public:
    StandInCopy(const SingleInstance& paths, const char* name, int lingerMs,
                std::vector<HolderNote> notes = {}, bool keepRunning = false) {
        const std::string lock = paths.LockPath().toStdString();
        const std::string socketPath = paths.SocketPath().toStdString();
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_NAME, name);
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(10);
            char digits[24];
            int n = 0;
            for (pid_t p = ::getpid(); p > 0; p /= 10)
                digits[n++] = static_cast<char>('0' + p % 10);
            char text[24];
            for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
            text[n] = '\n';
            if (::ftruncate(fd, 0) != 0 || ::write(fd, text, static_cast<size_t>(n + 1)) != n + 1)
                ::_exit(11);
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
            ::unlink(socketPath.c_str());
            if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(server, 4) != 0)
                ::_exit(12);
            if (::write(ready[1], "r", 1) != 1) ::_exit(13);
            const int peer = ::accept(server, nullptr, nullptr);
            char c = 0;
            while (peer >= 0 && ::read(peer, &c, 1) == 1 && c != '\n') {
            }
            ::close(peer);
            for (const HolderNote& note : notes) {
                char line[64];
                std::memcpy(line, text, static_cast<size_t>(n + 1));
                const size_t length = std::strlen(note.word);
                std::memcpy(line + n + 1, note.word, length);
                line[n + 1 + static_cast<int>(length)] = '\n';
                const size_t size = static_cast<size_t>(n) + length + 2;
                if (::ftruncate(fd, 0) != 0 ||
                    ::pwrite(fd, line, size, 0) != static_cast<ssize_t>(size))
                    ::_exit(14);
                ::poll(nullptr, 0, note.forMs);
            }
            if (keepRunning)
                for (;;) ::pause();
            ::close(server);
            ::close(fd);  // the lock is free from here on
            if (lingerMs < 0)
                for (;;) ::pause();
            ::poll(nullptr, 0, lingerMs);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);  // the lock is held and the socket listens
        ::close(ready[0]);
    }
    ~StandInCopy() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // Whether it has ended (reaps it then); never waits.
    bool Ended() {
        if (!reaped_) reaped_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
        return reaped_;
    }
    // Waits for its end; its wait status.
    int Status() {
        if (!reaped_) reaped_ = ::waitpid(pid_, &status_, 0) == pid_;
        return status_;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

class SingleInstanceTest : public AppFixture {
  protected:
    SingleInstance Paths() const {
        return SingleInstance(QString::fromUtf8(kSemaphoreName), RuntimeFolder());
    }
};

TEST_F(SingleInstanceTest, DestroyWaitsUntilTheRunningProcessHasEnded) {
    // It gives the lock up at once but lives on for 300 ms, as a copy shutting down does.
    StandInCopy running(Paths(), "kt57", 300);
    AppCopy destroy = Launch({"Destroy"}, true, true);
    EXPECT_FALSE(destroy.app->MainWindow());
    ASSERT_TRUE(running.Ended());
    EXPECT_TRUE(WIFEXITED(running.Status()));  // it ended by itself
}

TEST_F(SingleInstanceTest, DestroyEndsOnlyAKt57OfThisUserTheHardWay) {
    {
        StandInCopy stuck(Paths(), "kt57", -1);
        Launch({"Destroy"});  // virtual time: the ten seconds pass at once
        const int status = stuck.Status();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // The lock file names a process that is no kt57: it is left alone.
    StandInCopy other(Paths(), "editor", -1);
    Launch({"Destroy"});
    EXPECT_FALSE(other.Ended());
}

// While the running copy asks its user whether it may end (its note says "asking"), the ten
// seconds do not run out: it is never ended the hard way under an open question. A user who keeps
// it running is obeyed, and the requester says so; an "asking" that ends in an exit is waited for.
TEST_F(SingleInstanceTest, DestroyWaitsForTheQuestionAndObeysTheAnswer) {
    {
        StandInCopy kept(Paths(), "kt57", -1, {{"asking", 400}, {"kept", 0}}, true);
        AppCopy destroy = Launch({"Destroy"}, true, true);
        EXPECT_FALSE(destroy.app->MainWindow());
        EXPECT_EQ(destroy.app->ExitCode(), 1);
        EXPECT_FALSE(kept.Ended()) << "a copy whose user kept it running was ended";
    }
    {
        // Answered with an exit: it ends by itself after the answer.
        StandInCopy ending(Paths(), "kt57", 100, {{"asking", 400}});
        AppCopy destroy = Launch({"Destroy"}, true, true);
        EXPECT_EQ(destroy.app->ExitCode(), 0);
        ASSERT_TRUE(ending.Ended());
        EXPECT_TRUE(WIFEXITED(ending.Status()));
    }
}

// The note stays beside the pid: a second copy reads both, and a stale note is cleared by the
// next claim.
TEST_F(SingleInstanceTest, TheHolderNoteIsReadBesideTheProcessId) {
    SingleInstance holder(QString::fromUtf8(kSemaphoreName), RuntimeFolder());
    ASSERT_TRUE(holder.Claim());
    SingleInstance reader = Paths();
    EXPECT_EQ(reader.HolderProcessId(), ::getpid());
    EXPECT_EQ(reader.HolderNote(), QByteArray());
    holder.SetHolderNote("asking");
    EXPECT_EQ(reader.HolderProcessId(), ::getpid());
    EXPECT_EQ(reader.HolderNote(), "asking");
    holder.SetHolderNote("ke pt\n9");  // only letters
    EXPECT_EQ(reader.HolderNote(), "kept");
    EXPECT_EQ(ReadText(holder.LockPath().toStdString()), std::to_string(::getpid()) + "\nkept\n");
    holder.Release();
    SingleInstance next(QString::fromUtf8(kSemaphoreName), RuntimeFolder());
    ASSERT_TRUE(next.Claim());
    EXPECT_EQ(reader.HolderNote(), QByteArray());
}

TEST_F(SingleInstanceTest, OnlyARunningKt57OfThisUserIsRecognised) {
    EXPECT_FALSE(OurKt57Process(0));
    EXPECT_FALSE(OurKt57Process(-5));
    EXPECT_FALSE(OurKt57Process(::getpid()));  // never this process
    StandInCopy editor(Paths(), "editor", -1);
    EXPECT_FALSE(OurKt57Process(editor.Pid()));
    {
        SingleInstance paths(QString::fromUtf8(kSemaphoreName), RuntimeFolder() + "2");
        QDir().mkpath(RuntimeFolder() + "2");
        StandInCopy kt57(paths, "kt57", -1);
        const std::optional<ProcessIdentity> found = OurKt57Process(kt57.Pid());
        ASSERT_TRUE(found);
        EXPECT_FALSE(ProcessEnded(*found));
        ::kill(kt57.Pid(), SIGKILL);
        // Ended, though not yet reaped by its parent (a zombie).
        QTRY_VERIFY_WITH_TIMEOUT(ProcessEnded(*found), 5000);
        EXPECT_FALSE(OurKt57Process(kt57.Pid()));
    }
    if (::geteuid() == 0) {
        // A kt57 of another user (root can make one).
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, "kt57");
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            if (::write(ready[1], "r", 1) != 1) ::_exit(2);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        EXPECT_FALSE(OurKt57Process(child));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

TEST_F(SingleInstanceTest, TheLockFileIsNeverFollowedOrTakenFromAnother) {
    const fs::path run = RuntimeFolder().toStdString();
    const fs::path lock = Paths().LockPath().toStdString();
    // A link planted where the lock file goes: the file it points to stays as it is.
    std::ofstream(run / "victim") << "keep";
    fs::create_symlink(run / "victim", lock);
    AppCopy first = Launch({});
    EXPECT_FALSE(first.app->MainWindow());
    EXPECT_EQ(first.app->ExitCode(), 1);
    EXPECT_EQ(ReadText(run / "victim"), "keep");
    // A FIFO there is no lock either (and opening it must not wait).
    fs::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    AppCopy second = Launch({});
    EXPECT_FALSE(second.app->MainWindow());
    fs::remove(lock);
    AppCopy third = Launch({});
    EXPECT_TRUE(third.app->MainWindow());
}

// A runtime folder whose socket path does not fit a local socket's name: the claim says which path
// is too long and leaves no lock file; one that just fits is claimed.
TEST(SingleInstanceSocketPathTest, ATooLongSocketPathIsRefusedAndLeavesNoLock) {
    ::kt57::test::SocketFolder base{"kt57-long-"};
    constexpr size_t kRoom = sizeof(sockaddr_un::sun_path) - 2;
    const QString name = QString::fromUtf8(kSemaphoreName);
    const std::string tail = "/" + SingleInstance(name, "x").SocketPath().toStdString().substr(2);
    for (const size_t length : {kRoom, kRoom + 1, kRoom + 60}) {
        // A folder (made of levels of at most 60 bytes) whose socket path has `length` bytes.
        fs::path folder = base.path() / std::to_string(length);
        ASSERT_LT(folder.string().size() + tail.size(), length);
        size_t missing = length - folder.string().size() - tail.size();
        for (; missing > 61; missing -= 61) folder /= std::string(60, 'd');
        if (missing >= 2)
            folder /= std::string(missing - 1, 'd');
        else if (missing == 1)
            folder += "z";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        SingleInstance instance(name, QString::fromStdString(folder.string()));
        ASSERT_EQ(static_cast<size_t>(instance.SocketPath().toLocal8Bit().size()), length);
        QString error;
        const bool claimed = instance.Claim(&error);
        EXPECT_EQ(claimed, length <= kRoom) << length << " " << error.toStdString();
        if (claimed) continue;
        EXPECT_TRUE(error.contains(instance.SocketPath())) << error.toStdString();
        EXPECT_TRUE(error.contains("XDG_RUNTIME_DIR")) << error.toStdString();
        EXPECT_FALSE(fs::exists(instance.LockPath().toStdString())) << length;
        EXPECT_FALSE(instance.IsHeldElsewhere());
    }
}

// The fallback folder in the temporary folder, without XDG_RUNTIME_DIR.
class FallbackFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime) savedRuntime_ = runtime;
        const char* tmp = std::getenv("TMPDIR");
        if (tmp) savedTmp_ = tmp;
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
        folder_ = dir_.path() / ("kt57-" + std::to_string(::getuid()));
    }
    void TearDown() override {
        if (savedRuntime_) ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
        if (savedTmp_)
            ::setenv("TMPDIR", savedTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    QString Claim() {
        SingleInstance instance(QString::fromUtf8(kSemaphoreName));
        QString error;
        if (instance.Claim(&error)) return "claimed";
        return error;
    }
    // Short, so that the socket in the fallback folder fits whatever TMPDIR the run has.
    ::kt57::test::SocketFolder dir_{"kt57-fallback-"};
    fs::path folder_;
    std::optional<std::string> savedRuntime_, savedTmp_;
};

TEST_F(FallbackFolderTest, IsMadePrivateAndUsedOnlyWhenItIsOurs) {
    // Made when missing, mode 0700.
    EXPECT_EQ(Claim(), "claimed");
    struct stat st {};
    ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Open to others, or a link to a folder made elsewhere: not used.
    ::chmod(folder_.c_str(), 0777);
    EXPECT_TRUE(Claim().contains("mode 0700")) << Claim().toStdString();
    fs::remove_all(folder_);
    fs::create_directories(folder_.string() + "-elsewhere");
    fs::create_directory_symlink(folder_.string() + "-elsewhere", folder_);
    EXPECT_TRUE(Claim().contains("symbolic link")) << Claim().toStdString();
    EXPECT_TRUE(fs::is_empty(folder_.string() + "-elsewhere"));
    fs::remove(folder_);

    if (::geteuid() == 0) {
        // Made in advance by another user.
        fs::create_directory(folder_);
        ::chmod(folder_.c_str(), 0700);
        ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(Claim().contains("another user")) << Claim().toStdString();
        EXPECT_TRUE(fs::is_empty(folder_));
    }
}

TEST_F(SingleInstanceTest, APeerCanMakeTheRunningCopyHoldOnlyALittle) {
    ::signal(SIGPIPE, SIG_IGN);  // the flood's writes may meet a closed connection
    SingleInstance holder(QString::fromUtf8(kSemaphoreName), RuntimeFolder());
    SingleInstance::Limits limits;
    limits.idleTimeoutMs = 200;
    holder.SetLimits(limits);
    ASSERT_TRUE(holder.Claim());

    // A line without an end: the connection goes once a line's worth has arrived.
    QLocalSocket flood;
    flood.connectToServer(holder.SocketPath());
    ASSERT_TRUE(flood.waitForConnected(2000));
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 16 && flood.state() == QLocalSocket::ConnectedState; ++i) {
        flood.write(chunk);
        flood.flush();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QLocalSocket::UnconnectedState, 5000);

    // Many idle connections: only a few are kept, and a message still gets through.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 3 * limits.maxConnections; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(holder.SocketPath());
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(holder.OpenConnections(), limits.maxConnections, 5000);
    SingleInstance client(QString::fromUtf8(kSemaphoreName), RuntimeFolder());
    ASSERT_TRUE(client.Send(kMsgInstanceShow, kWordPlain, kMessageCheckWord));
    QTRY_COMPARE_WITH_TIMEOUT(holder.MessagesReceived(), uint64_t{1}, 5000);
    // Idle ones are dropped after the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(holder.OpenConnections(), 0, 5000);
}

}  // namespace
}  // namespace kt57::gui::test
