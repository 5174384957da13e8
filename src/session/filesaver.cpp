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
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
typedef FileSaver::Outcome Outcome;

const int LockPollMilliseconds = 20;
// What a name written aside adds to the file's own: a dot and six letters.
const int AsideEndingLength = 7;

// Closes the file when the save is done, which also gives up its lock.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1) : descriptor(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor; }
    void reset(int other = -1)
    {
        if (descriptor != -1)
            ::close(descriptor);
        descriptor = other;
    }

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

Outcome failure(FileSaver::Result result, FileSaver::Problem problem, int systemError = 0)
{
    Outcome outcome;
    outcome.result = result;
    outcome.problem = problem;
    outcome.systemError = systemError;
    return outcome;
}

Outcome systemFailure(FileSaver::Result result, int systemError)
{
    return failure(result, FileSaver::SystemError, systemError);
}

bool isFailure(const Outcome& outcome)
{
    return outcome.result == FileSaver::CannotOpen || outcome.result == FileSaver::CannotWrite;
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Refusals of the folder (no new files, no rename over this one) or of the
// file system, as against a failure of the writes themselves.
bool isRefusal(int error)
{
    return error == EPERM || error == EACCES || error == EROFS;
}

// The file that a save writes, as the system found it, and the folder that
// holds it under its own name.
struct Target
{
    // Open for writing, and for reading where this user may.
    Descriptor file;
    bool readable = false;
    // Made by this save, where the name led to nothing.
    bool created = false;
    // Opened for reading where it can be, so that it can be synced.
    Descriptor folder;
    QByteArray name;
};

bool isLink(const QByteArray& path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A name for an open file that leads to that very file.
QByteArray openedPath(int descriptor)
{
    return "/proc/self/fd/" + QByteArray::number(descriptor);
}

// The save finds the folder of the file it opened through /proc. Without it
// the save could neither write aside beside the file nor remove a file it
// made and could not fill, so it then touches nothing.
bool systemNamesOpenFiles()
{
    return ::access("/proc/self/fd", F_OK) == 0;
}

// The path that the system gives an open file, split into its folder and
// the file's own name there.
bool splitRealPath(int file, QByteArray& folder, QByteArray& name)
{
    char path[PATH_MAX];
    const ssize_t size = ::readlink(openedPath(file).constData(), path, sizeof(path));
    if (size < 0 || size == ssize_t(sizeof(path))) {
        if (size >= 0)
            errno = ENAMETOOLONG;
        return false;
    }
    const QByteArray real(path, size);
    const qsizetype slash = real.lastIndexOf('/');
    folder = slash <= 0 ? QByteArray("/") : real.left(slash);
    name = real.mid(slash + 1);
    return true;
}

// Opens the file that the name leads to as opening the name for writing
// does, so that the system refuses it where it refuses that: another
// user's file in a shared sticky folder, say. Never truncated, and without
// waiting, in case a pipe has taken the file's place. Where the file went
// since the lookup, this makes an empty one, as the shell's open would, and
// the save starts over on it.
std::optional<Outcome> openExisting(const QByteArray& fileName, Target& target)
{
    const int flags = O_CREAT | O_NONBLOCK | O_CLOEXEC;
    int descriptor = ::open(fileName.constData(), O_RDWR | flags, 0666);
    target.readable = descriptor != -1;
    // A file that may be written but not read is written all the same,
    // with nothing to put back.
    if (!target.readable && errno == EACCES)
        descriptor = ::open(fileName.constData(), O_WRONLY | flags, 0666);
    if (descriptor == -1) {
        const int error = errno;
        // The file layer's words where the file's own permissions refuse
        // this user, the system's where one of its rules does.
        if (isRefusal(error) && ::faccessat(AT_FDCWD, fileName.constData(), W_OK, AT_EACCESS) != 0)
            return failure(FileSaver::CannotOpen, FileSaver::NotWritable);
        return systemFailure(FileSaver::CannotOpen, error);
    }
    target.file.reset(descriptor);
    return std::nullopt;
}

// Makes the file where opening the name would make it, at the end of a
// dangling link too.
std::optional<Outcome> create(const QByteArray& fileName, Target& target)
{
    // O_EXCL follows no link, so a dangling one is followed apart.
    int descriptor = ::open(fileName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor == -1 && errno == EEXIST && isLink(fileName))
        descriptor = ::open(fileName.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor == -1)
        return systemFailure(FileSaver::CannotOpen, errno);
    target.file.reset(descriptor);
    target.created = target.readable = true;
    return std::nullopt;
}

// Finds the folder that holds the open file under its own name.
std::optional<Outcome> findFolder(Target& target)
{
    QByteArray folder;
    if (!splitRealPath(target.file.get(), folder, target.name))
        return systemFailure(FileSaver::CannotOpen, errno);
    // A folder that may be searched but not read still takes the save,
    // without its sync.
    target.folder.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.folder.get() == -1)
        target.folder.reset(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (target.folder.get() == -1)
        return systemFailure(FileSaver::CannotOpen, errno);
    return std::nullopt;
}

// Removes the file that this save made, where it still stands under its
// name.
void removeMade(const Target& target)
{
    struct stat made;
    struct stat named;
    if (target.folder.get() != -1 && ::fstat(target.file.get(), &made) == 0
        && ::fstatat(target.folder.get(), target.name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(made, named))
        ::unlinkat(target.folder.get(), target.name.constData(), 0);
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

QByteArray randomEnding()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray ending;
    for (int index = 0; index < AsideEndingLength - 1; ++index)
        ending += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return ending;
}

// A folder that takes new names but lets none go would keep the file
// written aside for good once the rename is refused.
bool inAppendOnlyFolder(int folder)
{
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Beside the file, so that the rename stays on one file system. A name at
// the longest its folder takes leaves no room for the ending, so its stem
// is shortened, at a character's start.
QByteArray asidePrefix(const Target& target)
{
    QByteArray stem = target.name;
    long longest = ::fpathconf(target.folder.get(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    qsizetype room = qMax<qsizetype>(qsizetype(longest) - AsideEndingLength, 1);
    if (stem.size() > room) {
        while (room > 1 && (uchar(stem.at(room)) & 0xC0) == 0x80)
            --room;
        stem.truncate(room);
    }
    return stem + '.';
}

// Writes the content aside and moves it over the file, once the new file
// has all that the old one had. Nothing where the folder or the file
// system refuses that, or the new file cannot be given it all: the file is
// then written in place.
std::optional<Outcome> replace(const Target& target, const QByteArray& content)
{
    const QByteArray prefix = asidePrefix(target);
    QByteArray aside;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created == -1; ++attempt) {
        aside = prefix + randomEnding();
        created = ::openat(target.folder.get(), aside.constData(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (created == -1 && errno != EEXIST)
            break;
    }
    if (created == -1)
        return isRefusal(errno) ? std::nullopt : std::optional(systemFailure(FileSaver::CannotOpen, errno));
    const Descriptor written(created);
    bool moved = false;
    const auto removeAside = qScopeGuard([&]() {
        if (!moved)
            ::unlinkat(target.folder.get(), aside.constData(), 0);
    });

    if (writeOverStart(written.get(), content.constData(), content.size()) != content.size())
        return systemFailure(FileSaver::CannotWrite, errno);
    if (!takeOver(target.file.get(), written.get()))
        return std::nullopt;
    if (::fsync(written.get()) != 0)
        return systemFailure(FileSaver::CannotWrite, errno);
    // Besides the refusals, a file mounted on the name (EBUSY), or a file
    // system that moves nothing there (EXDEV), keeps the file where it is.
    if (::renameat(target.folder.get(), aside.constData(), target.folder.get(), target.name.constData()) != 0)
        return isRefusal(errno) || errno == EBUSY || errno == EXDEV
            ? std::nullopt
            : std::optional(systemFailure(FileSaver::CannotWrite, errno));
    moved = true;

    // Until the folder is on the disk too, a power loss may bring the old
    // file back. The file holds the new content whatever this answers. A
    // folder opened only to find the file in (EBADF) cannot be synced.
    Outcome outcome;
    if (::fsync(target.folder.get()) != 0 && errno != EINVAL && errno != EBADF)
        outcome = systemFailure(FileSaver::SavedUnsynced, errno);
    return outcome;
}

Outcome writeInPlace(const Target& target, const QByteArray& content)
{
    const int descriptor = target.file.get();
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return systemFailure(FileSaver::CannotOpen, errno);
    // The content goes over the previous one without truncating it first,
    // so only the part it covers has to be kept to put that back.
    qint64 previousSize = status.st_size;
    QByteArray previous;
    if (target.readable) {
        if (!readStart(descriptor, content.size(), previous))
            return systemFailure(FileSaver::CannotOpen, errno);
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
        return Outcome();
    Outcome outcome = systemFailure(FileSaver::CannotWrite, errno);

    // Put back what the content went over, and the previous length.
    bool restored = !cut;
    if (restored && written > 0) {
        const qint64 covered = qMin(written, qint64(previous.size()));
        restored = target.readable && writeOverStart(descriptor, previous.constData(), covered) == covered;
        if (restored && written > previousSize)
            restored = ::ftruncate(descriptor, off_t(previousSize)) == 0;
        if (restored)
            restored = ::fdatasync(descriptor) == 0;
    }
    outcome.previousContentLost = !restored;
    return outcome;
}

// What a save has come to over its tries.
struct Attempts
{
    QDeadlineTimer deadline{ FileSaver::LockWaitMilliseconds };
    // Whether another save of the file held its lock at some point.
    bool waitedForLock = false;
};

// Two saves of one file must not interleave: the second waits for the first
// to end, then saves whole. A file system that keeps no locks still takes
// the save. Gives the failure, or nothing once the file is locked.
std::optional<Outcome> lock(const Target& target, Attempts& attempts)
{
    while (::flock(target.file.get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        if (errno == EINTR)
            continue;
        attempts.waitedForLock = true;
        if (attempts.deadline.hasExpired())
            return failure(FileSaver::CannotOpen, FileSaver::StillLocked);
        waitBriefly();
    }
    return std::nullopt;
}

// One try at the save, on the target it opens. Nothing where the name has
// come to lead to another file than the one opened or locked: the save then
// starts over from the name.
std::optional<Outcome> saveInto(const QByteArray& fileName, const QByteArray& content, Attempts& attempts,
                                Target& target)
{
    // The system's own lookup: a link that it does not follow for this
    // user, or one link too many, fails here as opening the name fails.
    struct stat found;
    if (::stat(fileName.constData(), &found) == 0) {
        if (S_ISDIR(found.st_mode))
            return failure(FileSaver::CannotOpen, FileSaver::IsFolder);
        // A pipe or a device in the file's place would be replaced by a
        // plain file, or, written in place, hold the window until something
        // read it; so it is not even opened.
        if (!S_ISREG(found.st_mode))
            return failure(FileSaver::CannotOpen, FileSaver::NotRegularFile);
        if (const std::optional<Outcome> failed = openExisting(fileName, target))
            return failed;
    } else if (errno == ENOENT) {
        // Where another program made the file meanwhile, the save starts
        // over and takes that file.
        if (const std::optional<Outcome> failed = create(fileName, target))
            return failed->systemError == EEXIST ? std::nullopt : failed;
    } else {
        return systemFailure(FileSaver::CannotOpen, errno);
    }

    struct stat opened;
    if (::fstat(target.file.get(), &opened) != 0)
        return systemFailure(FileSaver::CannotOpen, errno);
    if (!target.created) {
        // Another file took the name between the lookup and the open, a
        // pipe perhaps: the lookup's checks hold for the very file looked up.
        if (!sameFile(opened, found))
            return std::nullopt;
    } else if (!S_ISREG(opened.st_mode)) {
        // At the end of a dangling link, another program may have made
        // something else meanwhile.
        return failure(FileSaver::CannotOpen, FileSaver::NotRegularFile);
    }
    // Only where it is empty: a file that another program made at the same
    // moment at the end of the link is not this save's to remove.
    target.created = target.created && opened.st_size == 0;
    if (const std::optional<Outcome> failed = findFolder(target))
        return failed;
    if (const std::optional<Outcome> failed = lock(target, attempts))
        return failed;

    // Meanwhile the save waited for may have replaced the file, or someone
    // removed it or changed a link on the way: what the name leads to now
    // takes the save, a new file where it leads to nothing. A name that no
    // longer leads anywhere a file can be fails as opening it would.
    struct stat locked;
    struct stat named;
    struct stat held;
    if (::fstat(target.file.get(), &locked) != 0)
        return systemFailure(FileSaver::CannotOpen, errno);
    if (::stat(fileName.constData(), &named) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return systemFailure(FileSaver::CannotOpen, errno);
    }
    if (!sameFile(named, locked)
        || ::fstatat(target.folder.get(), target.name.constData(), &held, AT_SYMLINK_NOFOLLOW) != 0
        || !sameFile(held, locked))
        return std::nullopt;

    const FileSizeSignalIgnored writesMayFail;
    std::optional<Outcome> outcome;
    // Replacing a file of several names would part it from the others.
    if (locked.st_nlink == 1 && !inAppendOnlyFolder(target.folder.get()))
        outcome = replace(target, content);
    if (!outcome)
        outcome = writeInPlace(target, content);
    return outcome;
}

std::optional<Outcome> saveOnce(const QByteArray& fileName, const QByteArray& content, Attempts& attempts)
{
    Target target;
    const std::optional<Outcome> outcome = saveInto(fileName, content, attempts, target);
    // A file that this save made and could not fill goes again, whatever
    // step failed.
    if (outcome && isFailure(*outcome) && target.created)
        removeMade(target);
    return outcome;
}
}

FileSaver::Outcome FileSaver::save(const QString& fileName, const QByteArray& content)
{
    if (!systemNamesOpenFiles())
        return failure(CannotOpen, NoProcFileSystem);
    const QByteArray name = QFile::encodeName(fileName);
    Attempts attempts;
    for (;;) {
        if (const std::optional<Outcome> outcome = saveOnce(name, content, attempts))
            return *outcome;
        if (attempts.deadline.hasExpired())
            return failure(CannotOpen, attempts.waitedForLock ? StillLocked : KeptReplaced);
        // Waits as for the lock, so that whatever is replacing the file can
        // get on with it.
        waitBriefly();
    }
}
