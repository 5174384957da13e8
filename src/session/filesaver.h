#ifndef FILESAVER_H
#define FILESAVER_H

#include <QByteArray>
#include <QString>

class QDeadlineTimer;

// Gives a file new content and keeps it the file it was: the same owner,
// group, mode, access list and extended attributes, one file under all its
// names. The file is the one that opening the name reaches, through any
// links, which stay links. The content is written aside and moved into
// place whole wherever the new file could be given all of that; only where
// it cannot is the file written over in place, and then the old content is
// put back when the write fails. No two saves of one file run at once.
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
    enum Problem { NoProblem, SystemError, IsFolder, NotRegularFile, NotWritable, StillLocked };

    // How long a save waits for another save of the same file to end.
    static const int LockWaitMilliseconds = 10000;

    explicit FileSaver(const QString& fileName);

    Result save(const QByteArray& content);

    Problem problem() const;
    // The system's error number, where the problem is SystemError.
    int systemError() const;
    // After a failed write in place: the file may hold neither content whole.
    bool previousContentLost() const;

private:
    enum Replacement { Replaced, Refused, Failed };

    Result saveTo(const QByteArray& target, const QByteArray& content, const QDeadlineTimer& deadline,
                  bool& startOver);
    Replacement replace(const QByteArray& target, const QByteArray& content, int previous);
    Result writeInPlace(int descriptor, bool readable, const QByteArray& content);
    int openLocked(const QByteArray& target, bool& readable, const QDeadlineTimer& deadline, bool& startOver);
    Result fail(Result result, Problem why, int number = 0);

    QString fileName;
    Result outcome;
    Problem failure;
    int error;
    bool lost;
};

#endif // FILESAVER_H
