#include "filesaver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

const char* const FileSaver::NotRegularFile = "Not a regular file";

namespace {
const int LockPollMilliseconds = 20;

// Closes the file when the save is done, which also gives up its lock.
class Descriptor
{
public:
    explicit Descriptor(int descriptor) : descriptor(descriptor) {}
    ~Descriptor()
    {
        if (descriptor != -1)
            ::close(descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor; }

private:
    int descriptor;
};

// Past a file size limit the system ends the whole program in the middle of
// a write, the window of the running drives and a half-written file with it.
// While a save writes, the write fails instead, and the save is undone.
class FileSizeSignalIgnored
{
public:
    FileSizeSignalIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previous);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous, nullptr); }

private:
    struct sigaction previous;
};

// Refusals of the folder (no new files, no rename over this one) or of the
// file system, as against a failure of the writes themselves.
bool isRefusal(int error)
{
    return error == EPERM || error == EACCES || error == EROFS;
}

QString errorText(int error)
{
    return qt_error_string(error);
}

// The file that a chain of links leads to, also where it does not exist yet:
// the links stay links, and the file they lead to takes the content.
QString finalTarget(const QString& fileName)
{
    QFileInfo info(QFileInfo(fileName).absoluteFilePath());
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

// A folder that takes new names but lets none go would keep the file
// written aside for good once the rename is refused.
bool inAppendOnlyFolder(const QString& target)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder == -1)
        return false;
    const Descriptor closing(folder);
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Waiting for another save: the drives' jobs keep reporting and the clock
// keeps running, while the operator's input waits for this save.
void waitBriefly()
{
    if (!QCoreApplication::instance()) {
        QThread::msleep(LockPollMilliseconds);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(LockPollMilliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Writes data over the start of the file; returns how much of it got there,
// errno telling why not all of it did.
qint64 writeOverStart(int descriptor, const char* data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const ssize_t count = ::pwrite(descriptor, data + written, size_t(size - written), off_t(written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = ENOSPC;
            break;
        }
        written += count;
    }
    return written;
}

// The first size bytes of the file, fewer where it is shorter.
bool readStart(int descriptor, qint64 size, QByteArray& data)
{
    data.resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t count = ::pread(descriptor, data.data() + done, size_t(size - done), off_t(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        done += count;
    }
    data.resize(done);
    return true;
}

typedef std::map<QByteArray, QByteArray> Attributes;

// The file's extended attributes, the access list among them, as far as
// this user may see them; false where one cannot be read.
bool readAttributes(int descriptor, Attributes& attributes)
{
    attributes.clear();
    QByteArray names;
    for (;;) {
        const ssize_t size = ::flistxattr(descriptor, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP; // a file system that keeps none
        names.resize(size);
        const ssize_t listed = ::flistxattr(descriptor, names.data(), size_t(names.size()));
        if (listed >= 0) {
            names.resize(listed);
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value;
        for (;;) {
            const ssize_t size = ::fgetxattr(descriptor, name.constData(), nullptr, 0);
            if (size < 0)
                return false;
            value.resize(size);
            const ssize_t read = ::fgetxattr(descriptor, name.constData(), value.data(), size_t(value.size()));
            if (read >= 0) {
                value.resize(read);
                break;
            }
            if (errno != ERANGE)
                return false;
        }
        attributes[name] = value;
    }
    return true;
}

bool giveAttributes(int descriptor, const Attributes& wanted)
{
    Attributes present;
    if (!readAttributes(descriptor, present))
        return false;
    for (const auto& [name, value] : wanted) {
        const auto found = present.find(name);
        if ((found == present.end() || found->second != value)
            && ::fsetxattr(descriptor, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    // Such as the access list that the folder's default one gave the new file.
    for (const auto& [name, value] : present) {
        Q_UNUSED(value);
        if (wanted.count(name) == 0 && ::fremovexattr(descriptor, name.constData()) != 0)
            return false;
    }
    return true;
}

// Makes the file written aside what the one it replaces is: its owner,
// group, mode and extended attributes. Then checks what the new file has,
// since the system may silently refuse a part (a setgid bit for a group
// the user is not in): false unless all of it matches.
bool takeOver(int previous, int aside)
{
    struct stat old;
    struct stat now;
    Attributes attributes;
    if (::fstat(previous, &old) != 0 || ::fstat(aside, &now) != 0 || !readAttributes(previous, attributes))
        return false;
    const mode_t mode = old.st_mode & 07777;
    // The owner first, since a change of owner clears the setuid and setgid
    // bits; the mode last, since the access list sets the mode's group bits.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        && ::fchown(aside, old.st_uid, old.st_gid) != 0)
        return false;
    if (!giveAttributes(aside, attributes) || ::fstat(aside, &now) != 0)
        return false;
    if ((now.st_mode & 07777) != mode && ::fchmod(aside, mode) != 0)
        return false;
    Attributes given;
    return ::fstat(aside, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid
        && (now.st_mode & 07777) == mode && readAttributes(aside, given) && given == attributes;
}

QString randomEnding()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString ending;
    for (int index = 0; index < 6; ++index)
        ending += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
    return ending;
}
}

FileSaver::FileSaver(const QString& fileName)
    : fileName(fileName)
    , failureKind(Saved)
    , lost(false)
{
}

QString FileSaver::reason() const
{
    return failure;
}

bool FileSaver::previousContentLost() const
{
    return lost;
}

FileSaver::Result FileSaver::fail(Result result, const QString& why)
{
    failureKind = result;
    failure = why;
    return result;
}

FileSaver::Result FileSaver::save(const QByteArray& content)
{
    failureKind = Saved;
    failure.clear();
    lost = false;
    const QString target = finalTarget(fileName);
    const QByteArray path = QFile::encodeName(target);

    struct stat status;
    if (::stat(path.constData(), &status) != 0) {
        if (errno != ENOENT)
            return fail(CannotOpen, errorText(errno));
        const FileSizeSignalIgnored writesMayFail;
        return replace(target, content, -1) == Replaced ? Saved : failureKind;
    }
    if (S_ISDIR(status.st_mode))
        return fail(CannotOpen, QStringLiteral("Filename refers to a directory"));
    // A pipe or a device in the file's place would be replaced by a plain
    // file, or, written in place, hold the window until something read it.
    if (!S_ISREG(status.st_mode))
        return fail(CannotOpen, QLatin1String(NotRegularFile));
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        return fail(CannotOpen, QStringLiteral("Existing file %1 is not writable").arg(fileName));

    bool readable = false;
    const Descriptor file(openLocked(target, readable));
    if (file.get() == -1)
        return failureKind;
    const FileSizeSignalIgnored writesMayFail;
    struct stat locked;
    if (::fstat(file.get(), &locked) != 0)
        return fail(CannotOpen, errorText(errno));
    // Replacing a file of several names would part it from the others.
    if (locked.st_nlink == 1 && !inAppendOnlyFolder(target)) {
        switch (replace(target, content, file.get())) {
        case Replaced:
            return Saved;
        case Failed:
            return failureKind;
        case Refused:
            break;
        }
    }
    return writeInPlace(file.get(), readable, content);
}

int FileSaver::openLocked(const QString& target, bool& readable)
{
    const QByteArray path = QFile::encodeName(target);
    const QDeadlineTimer deadline(LockWaitMilliseconds);
    for (;;) {
        // Opened as it is and never created: in a shared folder the system
        // may refuse to create over another user's file that it lets be
        // written. Without waiting, in case a pipe has taken its place.
        int descriptor = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        readable = descriptor != -1;
        // A file that may be written but not read is written all the same,
        // with nothing to put back.
        if (!readable && errno == EACCES)
            descriptor = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor == -1) {
            fail(CannotOpen, errorText(errno));
            return -1;
        }
        struct stat opened;
        const bool statted = ::fstat(descriptor, &opened) == 0;
        if (!statted || !S_ISREG(opened.st_mode)) {
            fail(CannotOpen, statted ? QLatin1String(NotRegularFile) : errorText(errno));
            ::close(descriptor);
            return -1;
        }

        // Two saves of one file must not interleave: the second waits for
        // the first to end, then saves whole.
        while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
            if (deadline.hasExpired()) {
                ::close(descriptor);
                fail(CannotOpen, QStringLiteral("Another save of this file did not end within %1 seconds")
                                     .arg(LockWaitMilliseconds / 1000));
                return -1;
            }
            if (errno == EWOULDBLOCK)
                waitBriefly();
        }
        // A file system that keeps no locks still takes the save.

        // The save waited for may have replaced the file: then the new one
        // is the file to save.
        struct stat named;
        if (::stat(path.constData(), &named) == 0
            && (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)) {
            ::close(descriptor);
            continue;
        }
        return descriptor;
    }
}

FileSaver::Replacement FileSaver::replace(const QString& target, const QByteArray& content, int previous)
{
    // Beside the file, so that the rename stays on one file system. A file
    // that is replaced hands everything of its own to the new one below; a
    // new file is made as any new file in that folder is.
    QByteArray asidePath;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created == -1; ++attempt) {
        asidePath = QFile::encodeName(target + QLatin1Char('.') + randomEnding());
        created = ::open(asidePath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         previous != -1 ? 0600 : 0666);
        if (created == -1 && errno != EEXIST)
            break;
    }
    if (created == -1) {
        if (previous != -1 && isRefusal(errno))
            return Refused;
        fail(CannotOpen, errorText(errno));
        return Failed;
    }
    const Descriptor aside(created);
    bool moved = false;
    const auto removeAside = qScopeGuard([&]() {
        if (!moved)
            ::unlink(asidePath.constData());
    });

    if (writeOverStart(aside.get(), content.constData(), content.size()) != content.size()) {
        fail(CannotWrite, errorText(errno));
        return Failed;
    }
    if (previous != -1 && !takeOver(previous, aside.get()))
        return Refused;
    if (::fsync(aside.get()) != 0) {
        fail(CannotWrite, errorText(errno));
        return Failed;
    }
    if (::rename(asidePath.constData(), QFile::encodeName(target).constData()) != 0) {
        if (previous != -1 && isRefusal(errno))
            return Refused;
        fail(CannotWrite, errorText(errno));
        return Failed;
    }
    moved = true;

    // Until the folder is on the disk too, a power loss may bring the old
    // file back.
    const Descriptor folder(::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() != -1 && ::fsync(folder.get()) != 0 && errno != EINVAL) {
        fail(CannotWrite, errorText(errno));
        return Failed;
    }
    return Replaced;
}

FileSaver::Result FileSaver::writeInPlace(int descriptor, bool readable, const QByteArray& content)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return fail(CannotOpen, errorText(errno));
    // The content goes over the previous one without truncating it first,
    // so only the part it covers has to be kept to put that back.
    qint64 previousSize = status.st_size;
    QByteArray previous;
    if (readable) {
        if (!readStart(descriptor, content.size(), previous))
            return fail(CannotOpen, errorText(errno));
        if (previous.size() < content.size())
            previousSize = previous.size();
    }

    const qint64 written = writeOverStart(descriptor, content.constData(), content.size());
    bool writing = written == content.size();
    // Past this the longer previous file cannot be put back whole.
    bool cut = false;
    if (writing && previousSize > content.size())
        writing = cut = ::ftruncate(descriptor, off_t(content.size())) == 0;
    // Until the content is on the disk, a power loss can leave a mix of both
    // that still reads as one.
    if (writing)
        writing = ::fdatasync(descriptor) == 0;
    if (writing)
        return Saved;
    const QString why = errorText(errno);

    // Put back what the content went over, and the previous length.
    bool restored = !cut;
    if (restored && written > 0) {
        const qint64 covered = qMin(written, qint64(previous.size()));
        restored = readable && writeOverStart(descriptor, previous.constData(), covered) == covered;
        if (restored && written > previousSize)
            restored = ::ftruncate(descriptor, off_t(previousSize)) == 0;
        if (restored)
            restored = ::fdatasync(descriptor) == 0;
    }
    lost = !restored;
    return fail(CannotWrite, why);
}
