#ifndef PIPEGUARD_H
#define PIPEGUARD_H

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes a named pipe and, from a few seconds on until it is destroyed,
// keeps opening it for writing, writes "<" and closes it again. A reader
// that blocks in opening the pipe is set free that way, so a test that
// meets such a reader fails instead of hanging; a reader that leaves the
// pipe alone never lets the writes through.
class PipeGuard
{
public:
    explicit PipeGuard(const QString& path)
        : name(QFile::encodeName(path))
        , made(::mkfifo(name.constData(), 0600) == 0)
    {
        if (made)
            writer = std::thread([this] { run(); });
    }

    ~PipeGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        released.notify_all();
        if (writer.joinable())
            writer.join();
    }

    PipeGuard(const PipeGuard&) = delete;
    PipeGuard& operator=(const PipeGuard&) = delete;

    bool isMade() const { return made; }
    // How often a reader was found waiting on the pipe.
    int readersFreed() const { return freed; }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (released.wait_for(lock, std::chrono::seconds(3), [this] { return done; }))
            return;
        while (!released.wait_for(lock, std::chrono::milliseconds(100), [this] { return done; })) {
            // Without O_NONBLOCK this would wait for a reader forever.
            const int descriptor = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor == -1)
                continue;
            ++freed;
            (void)::write(descriptor, "<", 1);
            ::close(descriptor);
        }
    }

    const QByteArray name;
    const bool made;
    std::thread writer;
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::atomic<int> freed{ 0 };
};

#endif // PIPEGUARD_H
