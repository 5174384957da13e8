#ifndef FILESAVER_H
#define FILESAVER_H

#include <QByteArray>
#include <QString>

// Gives a file new content and keeps it the file it was: the same owner,
// group, mode, access list and extended attributes, one file under all its
// names. The file is the one that opening the name for writing reaches,
// opened as that opens it, with the system's own refusals; links stay links.
// The content is written aside and moved into place whole wherever the new
// file could be given all of that; only where it cannot is the file written
// over in place, and then the old content is put back when the write fails.
// No two saves of one file run at once.
class FileSaver
{
public:
    enum Result {
        Saved,
        // The file holds the new content, but the disk failed to make its
        // folder's record of it last.
        SavedUnsynced,
        CannotOpen,
        CannotWrite
    };
    // What went wrong; the caller puts it into words.
    enum Problem {
        NoProblem,
        SystemError,
        IsFolder,
        NotRegularFile,
        NotWritable,
        StillLocked,
        KeptReplaced,
        NoProcFileSystem
    };

    struct Outcome
    {
        Result result = Saved;
        Problem problem = NoProblem;
        // The system's error number, where the problem is SystemError.
        int systemError = 0;
        // After a failed write in place: the file may hold neither content whole.
        bool previousContentLost = false;
    };

    // How long a save waits for another save of the same file to end.
    static const int LockWaitMilliseconds = 10000;

    static Outcome save(const QString& fileName, const QByteArray& content);
};

#endif // FILESAVER_H
