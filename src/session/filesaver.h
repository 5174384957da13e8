#ifndef FILESAVER_H
#define FILESAVER_H

#include <QByteArray>
#include <QString>

// Gives a file new content and keeps it the file it was: the same owner,
// group, mode, access list and extended attributes, one file under all its
// names. The content is written aside and moved into place whole wherever
// the new file could be given all of that; only where it cannot is the file
// written over in place, and then the old content is put back when the
// write fails. No two saves of one file run at once.
class FileSaver
{
public:
    enum Result { Saved, CannotOpen, CannotWrite };

    // How long a save waits for another save of the same file to end.
    static const int LockWaitMilliseconds = 10000;
    static const char* const NotRegularFile;

    explicit FileSaver(const QString& fileName);

    Result save(const QByteArray& content);

    // Why the save failed, in the system's words.
    QString reason() const;
    // After a failed write in place: the file may hold neither content whole.
    bool previousContentLost() const;

private:
    enum Replacement { Replaced, Refused, Failed };

    Replacement replace(const QString& target, const QByteArray& content, int previous);
    Result writeInPlace(int descriptor, bool readable, const QByteArray& content);
    int openLocked(const QString& target, bool& readable);
    Result fail(Result result, const QString& why);

    QString fileName;
    QString failure;
    Result failureKind;
    bool lost;
};

#endif // FILESAVER_H
