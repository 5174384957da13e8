#include "filesaver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
const int LockPollMilliseconds = 20;
// As many links as the system follows in one name.
const int MaxLinks = 40;
// What a name written aside adds to the file's own: a dot and six letters.
const int AsideEndingLength = 7;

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

QByteArray realPath(const QByteArray& path, int& error)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) {
        error = errno;
        return QByteArray();
    }
    const QByteArray result(resolved);
    ::free(resolved);
    return result;
}

// The file that opening the name reaches, also where it does not exist yet.
// Each link's target is taken from the folder the link really stands in, as
// the system takes it, not from the text of the name: "sub/.." is the folder
// above where sub really leads. The links stay links, and the file they
// lead to takes the content. Null where the name leads nowhere a file can
// be, with the reason in error.
QByteArray resolvedTarget(QByteArray path, int& error)
{
    for (int links = 0; links <= MaxLinks; ++links) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray name = path.mid(slash + 1);
        // A folder's own name, or nothing: the caller finds out which.
        if (name.isEmpty() || name == "." || name == "..")
            return realPath(path, error);
        const QByteArray folder =
            realPath(slash == -1 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash), error);
        if (folder.isNull())
            return folder;
        const QByteArray candidate = folder + (folder.endsWith('/') ? "" : "/") + name;
        struct stat status;
        if (::lstat(candidate.constData(), &status) != 0) {
            if (errno == ENOENT)
                return candidate;
            error = errno;
            return QByteArray();
        }
        if (!S_ISLNK(status.st_mode))
            return candidate;
        char link[PATH_MAX];
        const ssize_t size = ::readlink(candidate.constData(), link, sizeof(link));
        if (size < 0 || size == ssize_t(sizeof(link))) {
            error = size < 0 ? errno : ENAMETOOLONG;
            return QByteArray();
        }
        path = link[0] == '/' ? QByteArray(link, size) : folder + '/' + QByteArray(link, size);
    }
    error = ELOOP;
    return QByteArray();
}

QByteArray folderOf(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : target.left(slash);
}

int openFolder(const QByteArray& target)
{
    return ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A folder that takes new names but lets none go would keep the file
// written aside for good once the rename is refused.
bool inAppendOnlyFolder(const QByteArray& target)
{
    const Descriptor folder(openFolder(target));
    int flags = 0;
    return folder.get() != -1 && ::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0
        && (flags & FS_APPEND_FL) != 0;
}

// Beside the file, so that the rename stays on one file system. A name at
// the longest its folder takes leaves no room for the ending, so its stem
// is shortened, at a character's start.
QByteArray asidePrefix(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray name = target.mid(slash + 1);
    long longest = ::pathconf(folderOf(target).constData(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    qsizetype room = qMax<qsizetype>(qsizetype(longest) - AsideEndingLength, 1);
    if (name.size() > room) {
        while (room > 1 && (uchar(name.at(room)) & 0xC0) == 0x80)
            --room;
        name.truncate(room);
    }
    return target.left(slash + 1) + name + '.';
}

QByteArray randomEnding()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray ending;
    for (int index = 0; index < AsideEndingLength - 1; ++index)
        ending += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return ending;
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

// For calls that, asked with no room, tell how much room they need: the
// need may grow between the two calls, so it is asked again then.
template <typename Read>
bool readSized(QByteArray& data, Read read)
{
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        data.resize(size);
        const ssize_t got = read(data.data(), size_t(size));
        if (got >= 0 && got <= size) {
            data.resize(got);
            return true;
        }
        if (got < 0 && errno != ERANGE)
            return false;
    }
}

typedef std::map<QByteArray, QByteArray> Attributes;

// The file's extended attributes, the access list among them, as far as
// this user may see them; false where one cannot be read.
bool readAttributes(int descriptor, Attributes& attributes)
{
    attributes.clear();
    QByteArray names;
    if (!readSized(names, [descriptor](char* buffer, size_t size) { return ::flistxattr(descriptor, buffer, size); }))
        return errno == ENOTSUP; // a file system that keeps none
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value;
        if (!readSized(value, [&](char* buffer, size_t size) {
                return ::fgetxattr(descriptor, name.constData(), buffer, size);
            }))
            return false;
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
}

FileSaver::FileSaver(const QString& fileName)
    : fileName(fileName)
    , outcome(Saved)
    , failure(NoProblem)
    , error(0)
    , lost(false)
{
}

FileSaver::Problem FileSaver::problem() const
{
    return failure;
}

int FileSaver::systemError() const
{
    return error;
}

bool FileSaver::previousContentLost() const
{
    return lost;
}

FileSaver::Result FileSaver::fail(Result result, Problem why, int number)
{
    outcome = result;
    failure = why;
    error = number;
    return result;
}

FileSaver::Result FileSaver::save(const QByteArray& content)
{
    outcome = Saved;
    failure = NoProblem;
    error = 0;
    lost = false;
    const QDeadlineTimer deadline(LockWaitMilliseconds);
    for (;;) {
        int resolveError = 0;
        const QByteArray target = resolvedTarget(QFile::encodeName(fileName), resolveError);
        if (target.isNull())
            return fail(CannotOpen, SystemError, resolveError);
        bool startOver = false;
        const Result result = saveTo(target, content, deadline, startOver);
        if (!startOver)
            return result;
        if (deadline.hasExpired())
            return fail(CannotOpen, StillLocked);
    }
}

FileSaver::Result FileSaver::saveTo(const QByteArray& target, const QByteArray& content,
                                    const QDeadlineTimer& deadline, bool& startOver)
{
    struct stat status;
    if (::stat(target.constData(), &status) != 0) {
        if (errno != ENOENT)
            return fail(CannotOpen, SystemError, errno);
        // A new file, made as any new file in that folder is.
        const FileSizeSignalIgnored writesMayFail;
        replace(target, content, -1);
        return outcome;
    }
    if (S_ISDIR(status.st_mode))
        return fail(CannotOpen, IsFolder);
    // A pipe or a device in the file's place would be replaced by a plain
    // file, or, written in place, hold the window until something read it.
    if (!S_ISREG(status.st_mode))
        return fail(CannotOpen, NotRegularFile);
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return fail(CannotOpen, NotWritable);

    bool readable = false;
    const Descriptor file(openLocked(target, readable, deadline, startOver));
    if (file.get() == -1)
        return outcome;
    const FileSizeSignalIgnored writesMayFail;
    struct stat locked;
    if (::fstat(file.get(), &locked) != 0)
        return fail(CannotOpen, SystemError, errno);
    // Replacing a file of several names would part it from the others.
    if (locked.st_nlink == 1 && !inAppendOnlyFolder(target)) {
        switch (replace(target, content, file.get())) {
        case Replaced:
        case Failed:
            return outcome;
        case Refused:
            break;
        }
    }
    return writeInPlace(file.get(), readable, content);
}

int FileSaver::openLocked(const QByteArray& target, bool& readable, const QDeadlineTimer& deadline,
                          bool& startOver)
{
    // Opened as it is and never created: in a shared folder the system may
    // refuse to create over another user's file that it lets be written.
    // Without waiting, in case a pipe has taken its place.
    int descriptor = ::open(target.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    readable = descriptor != -1;
    // A file that may be written but not read is written all the same,
    // with nothing to put back.
    if (!readable && errno == EACCES)
        descriptor = ::open(target.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor == -1) {
        fail(CannotOpen, SystemError, errno);
        return -1;
    }
    struct stat opened;
    const bool statted = ::fstat(descriptor, &opened) == 0;
    if (!statted || !S_ISREG(opened.st_mode)) {
        if (statted)
            fail(CannotOpen, NotRegularFile);
        else
            fail(CannotOpen, SystemError, errno);
        ::close(descriptor);
        return -1;
    }

    // Two saves of one file must not interleave: the second waits for the
    // first to end, then saves whole.
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        if (deadline.hasExpired()) {
            ::close(descriptor);
            fail(CannotOpen, StillLocked);
            return -1;
        }
        if (errno == EWOULDBLOCK)
            waitBriefly();
    }
    // A file system that keeps no locks still takes the save.

    // Meanwhile the save waited for may have replaced the file, or someone
    // removed it or changed a link on the way: what the name leads to now
    // takes the save, a new file where it leads to nothing.
    struct stat named;
    if (::stat(QFile::encodeName(fileName).constData(), &named) != 0 || named.st_dev != opened.st_dev
        || named.st_ino != opened.st_ino) {
        ::close(descriptor);
        startOver = true;
        return -1;
    }
    return descriptor;
}

FileSaver::Replacement FileSaver::replace(const QByteArray& target, const QByteArray& content, int previous)
{
    // A file that is replaced hands everything of its own to the new one
    // below; a new file is made as any new file in that folder is.
    const QByteArray prefix = asidePrefix(target);
    QByteArray asidePath;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created == -1; ++attempt) {
        asidePath = prefix + randomEnding();
        created = ::open(asidePath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         previous != -1 ? 0600 : 0666);
        if (created == -1 && errno != EEXIST)
            break;
    }
    if (created == -1) {
        if (previous != -1 && isRefusal(errno))
            return Refused;
        fail(CannotOpen, SystemError, errno);
        return Failed;
    }
    const Descriptor aside(created);
    bool moved = false;
    const auto removeAside = qScopeGuard([&]() {
        if (!moved)
            ::unlink(asidePath.constData());
    });

    if (writeOverStart(aside.get(), content.constData(), content.size()) != content.size()) {
        fail(CannotWrite, SystemError, errno);
        return Failed;
    }
    if (previous != -1 && !takeOver(previous, aside.get()))
        return Refused;
    if (::fsync(aside.get()) != 0) {
        fail(CannotWrite, SystemError, errno);
        return Failed;
    }
    if (::rename(asidePath.constData(), target.constData()) != 0) {
        if (previous != -1 && isRefusal(errno))
            return Refused;
        fail(CannotWrite, SystemError, errno);
        return Failed;
    }
    moved = true;

    // Until the folder is on the disk too, a power loss may bring the old
    // file back. The file holds the new content whatever this answers.
    const Descriptor folder(openFolder(target));
    if (folder.get() != -1 && ::fsync(folder.get()) != 0 && errno != EINVAL)
        fail(SavedUnsynced, SystemError, errno);
    return Replaced;
}

FileSaver::Result FileSaver::writeInPlace(int descriptor, bool readable, const QByteArray& content)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return fail(CannotOpen, SystemError, errno);
    // The content goes over the previous one without truncating it first,
    // so only the part it covers has to be kept to put that back.
    qint64 previousSize = status.st_size;
    QByteArray previous;
    if (readable) {
        if (!readStart(descriptor, content.size(), previous))
            return fail(CannotOpen, SystemError, errno);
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
    const int why = errno;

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
    return fail(CannotWrite, SystemError, why);
}
