#include "sessionmanager.h"

#include "filesaver.h"
#include "kestreltypes.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const SessionDocumentType = "TL_Session";
const char* const SessionVersion = "1.2";

// Larger tables only come from hand-made files; refusing them keeps a bad
// file from sizing the record without bound.
const int MaxTableDimension = 1024;

// A real session is a few kilobytes.
const qint64 MaxSessionFileSize = qint64(64) * 1024 * 1024;

const int MaxProblemsShown = 100;

const char* const NotRegularFile = "Not a regular file";

// Why a save failed, in the words of the file layer.
QString saveProblem(const FileSaver::Outcome& outcome, const QString& fileName)
{
    switch (outcome.problem) {
    case FileSaver::IsFolder:
        return QStringLiteral("Filename refers to a directory");
    case FileSaver::NotRegularFile:
        return QLatin1String(NotRegularFile);
    case FileSaver::NotWritable:
        return QStringLiteral("Existing file %1 is not writable").arg(fileName);
    case FileSaver::StillLocked:
        return QStringLiteral("Another save of this file did not end within %1 seconds")
            .arg(FileSaver::LockWaitMilliseconds / 1000);
    case FileSaver::KeptReplaced:
        return QStringLiteral("The file was replaced again and again while it was being saved");
    case FileSaver::NoProcFileSystem:
        return QStringLiteral("The system's /proc is not mounted here, and a save needs it to find the "
                              "folder that holds the file");
    case FileSaver::SystemError:
    case FileSaver::NoProblem:
        break;
    }
    return qt_error_string(outcome.systemError);
}

// Session files take part by exact class, so subclasses stay out.
bool isClass(const QObject* object, const char* className)
{
    return qstrcmp(object->metaObject()->className(), className) == 0;
}

bool isSecretField(const QString& objectName)
{
    return objectName == QLatin1String("PIN_lineEditPINHexData")
        || objectName == QLatin1String("ProductizeSSD_lineEditDiagUnlockKey");
}

QString position(const QXmlStreamReader& reader)
{
    return QStringLiteral("Line %1, column %2")
        .arg(QString::number(reader.lineNumber()), QString::number(reader.columnNumber()));
}

// XML reads a carriage return written as it is, alone or before a line
// feed, as a line feed; as a character reference it reads back unchanged.
void writeText(QXmlStreamWriter& writer, const QString& text)
{
    qsizetype start = 0;
    for (qsizetype end; (end = text.indexOf(QLatin1Char('\r'), start)) != -1; start = end + 1) {
        writer.writeCharacters(text.mid(start, end - start));
        writer.writeEntityReference(QStringLiteral("#13"));
    }
    writer.writeCharacters(text.mid(start));
}

// XML cannot carry these at all, not even as character references; Qt's
// writer would stop half-way through the file on them.
bool isStorable(const QString& text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t code = text.at(index).unicode();
        if (code < 0x20) {
            if (code != u'\t' && code != u'\n' && code != u'\r')
                return false;
        } else if (code == 0xFFFE || code == 0xFFFF) {
            return false;
        } else if (QChar::isHighSurrogate(code)) {
            if (index + 1 == text.size() || !QChar::isLowSurrogate(text.at(index + 1).unicode()))
                return false;
            ++index;
        } else if (QChar::isLowSurrogate(code)) {
            return false;
        }
    }
    return true;
}

// Digits with an optional sign, however many.
bool isDecimalNumber(const QString& text)
{
    const qsizetype start = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (start == text.size())
        return false;
    for (qsizetype index = start; index < text.size(); ++index) {
        if (text.at(index) < QLatin1Char('0') || text.at(index) > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Where the DOCTYPE names an external DTD, whatever its identifiers, Qt
// takes a reference to an entity it does not know for one declared there:
// in a value's text the reference is silently lost, in an attribute's value
// it stays as it stands, so that "&r;" for a row's id reads as row 0. Qt
// asks this resolver first, which notes the name. No file of ours declares
// entities, so such a reference is the error it is without an external DTD.
class UndeclaredEntities : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString& name) override
    {
        if (first.isNull())
            first = name;
        return QString();
    }

    QString first;
};

// QXmlStreamReader::readNext(), refusing references to undeclared entities.
QXmlStreamReader::TokenType readToken(QXmlStreamReader& reader, const UndeclaredEntities& entities)
{
    const auto undeclared = [&](const QString& name) {
        reader.raiseError(QStringLiteral("Entity '%1' not declared.").arg(name));
    };
    switch (reader.readNext()) {
    case QXmlStreamReader::StartElement:
        if (!entities.first.isNull())
            undeclared(entities.first);
        break;
    case QXmlStreamReader::EntityReference:
        undeclared(reader.name().toString());
        break;
    default:
        break;
    }
    return reader.tokenType();
}

// QXmlStreamReader::readNextStartElement(), refusing entity references.
bool readNextStartElement(QXmlStreamReader& reader, const UndeclaredEntities& entities)
{
    while (readToken(reader, entities) != QXmlStreamReader::Invalid) {
        if (reader.isEndElement() || reader.isEndDocument())
            return false;
        if (reader.isStartElement())
            return true;
    }
    return false;
}

// QXmlStreamReader::readElementText(), refusing entity references; what was
// read up to an error is returned, as there.
QString readElementText(QXmlStreamReader& reader, const UndeclaredEntities& entities)
{
    QString text;
    for (;;) {
        switch (readToken(reader, entities)) {
        case QXmlStreamReader::Characters:
            text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            return text;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            break;
        case QXmlStreamReader::StartElement:
            reader.raiseError(QStringLiteral("Expected character data."));
            return text;
        default:
            if (!reader.hasError())
                reader.raiseError(QStringLiteral("Unexpected character data."));
            return text;
        }
    }
}

void writeValueElement(QXmlStreamWriter& writer, const QString& name, const QString& text)
{
    writer.writeStartElement(name);
    writeText(writer, text);
    writer.writeEndElement();
}

// The whole file, made before anything is written, so that a failed write
// can be undone.
QByteArray sessionDocument(const SessionData& data)
{
    QByteArray document;
    QXmlStreamWriter writer(&document);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(-1);
    writer.writeStartDocument();
    writer.writeDTD(QStringLiteral("<!DOCTYPE TL_Session>"));
    writer.writeStartElement(QLatin1String(SessionDocumentType));
    writer.writeAttribute(QStringLiteral("version"), QLatin1String(SessionVersion));

    writer.writeStartElement(QStringLiteral("Pages"));
    writer.writeTextElement(QStringLiteral("CurrentPage"), QString::number(data.currentPage));
    for (auto page = data.pageValues.constBegin(); page != data.pageValues.constEnd(); ++page) {
        writer.writeStartElement(page.key());
        const SessionData::WidgetValues& values = page.value();
        for (auto value = values.constBegin(); value != values.constEnd(); ++value)
            writeValueElement(writer, value.key(), value.value());
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Table"));
    writer.writeAttribute(QStringLiteral("rowCount"), QString::number(data.rowCount));
    writer.writeAttribute(QStringLiteral("columnCount"), QString::number(data.columnCount));
    for (int row = 0; row < data.rowCount; ++row) {
        writer.writeStartElement(QStringLiteral("Row"));
        writer.writeAttribute(QStringLiteral("id"), QString::number(row));
        for (int column = 0; column < data.columnCount; ++column) {
            const QString& text = data.cells.at(row).at(column);
            if (text.isNull()) {
                writer.writeEmptyElement(QStringLiteral("Col"));
                writer.writeAttribute(QStringLiteral("id"), QString::number(column));
            } else {
                writer.writeStartElement(QStringLiteral("Col"));
                writer.writeAttribute(QStringLiteral("id"), QString::number(column));
                writeText(writer, text);
                writer.writeEndElement();
            }
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return document;
}
}

SessionManager::SessionManager()
    : QObject(nullptr)
    , argumentStack(nullptr)
    , functionComboBox(nullptr)
    , driveTable(nullptr)
    , problemsShown(0)
    , problemsHidden(0)
{
}

SessionManager::~SessionManager() = default;

void SessionManager::setWidgets(QStackedWidget* stack, QComboBox* comboBox, QTableWidget* table)
{
    argumentStack = stack;
    functionComboBox = comboBox;
    driveTable = table;
}

bool SessionManager::checkWidgets()
{
    if (argumentStack && functionComboBox && driveTable)
        return true;
    lastError = QStringLiteral("Widgets not specified.");
    return false;
}

bool SessionManager::listsProblem()
{
    // A hand-made file can hold problems by the hundred thousand; the first
    // ones tell what is wrong, and millions of lines would stall the box.
    // The rest are only counted, without even putting their messages together.
    if (problemsShown == MaxProblemsShown) {
        ++problemsHidden;
        return false;
    }
    ++problemsShown;
    // A fatal read error's message has no line break of its own at the end.
    if (!lastError.isEmpty() && !lastError.endsWith(QLatin1Char('\n')))
        lastError += QLatin1Char('\n');
    return true;
}

void SessionManager::noteProblemsNotShown()
{
    if (problemsHidden == 1)
        lastError += QStringLiteral("- 1 more problem not shown.\n");
    else if (problemsHidden > 1)
        lastError += QStringLiteral("- %1 more problems not shown.\n").arg(problemsHidden);
}

void SessionManager::installEventFilters(QObject* filter)
{
    for (int index = 0; index < argumentStack->count(); ++index)
        argumentStack->widget(index)->installEventFilter(filter);

    const QList<QComboBox*> comboBoxes = argumentStack->findChildren<QComboBox*>();
    for (QComboBox* comboBox : comboBoxes) {
        comboBox->setMouseTracking(true);
        comboBox->installEventFilter(filter);
    }
    const QList<QLineEdit*> lineEdits = argumentStack->findChildren<QLineEdit*>();
    for (QLineEdit* lineEdit : lineEdits) {
        lineEdit->setMouseTracking(true);
        lineEdit->installEventFilter(filter);
    }
    const QList<QRadioButton*> radioButtons = argumentStack->findChildren<QRadioButton*>();
    for (QRadioButton* radioButton : radioButtons) {
        radioButton->setMouseTracking(true);
        radioButton->installEventFilter(filter);
    }
}

int SessionManager::clearWidgets()
{
    argumentStack->setCurrentIndex(0);
    functionComboBox->setCurrentIndex(0);

    for (int index = 0; index < argumentStack->count(); ++index) {
        const QObjectList children = argumentStack->widget(index)->children();
        for (QObject* child : children) {
            if (isClass(child, "QComboBox")) {
                static_cast<QComboBox*>(child)->setCurrentIndex(-1);
            } else if (isClass(child, "QLineEdit")) {
                // clear() rather than setText(): a masked field (the PIN)
                // keeps its cursor at the start, ready for typing.
                static_cast<QLineEdit*>(child)->clear();
            } else if (isClass(child, "QRadioButton")) {
                static_cast<QRadioButton*>(child)->setChecked(false);
            } else if (isClass(child, "QWidget")) {
                for (QObject* grandChild : child->children()) {
                    if (!isClass(grandChild, "QRadioButton"))
                        continue;
                    // The checked button of an exclusive set refuses to be
                    // unchecked; dropping its checkability clears it.
                    QRadioButton* radioButton = static_cast<QRadioButton*>(grandChild);
                    radioButton->setCheckable(false);
                    radioButton->setCheckable(true);
                    forgetCheckedInGroup(radioButton);
                }
            }
        }
    }

    for (int row = 0; row < driveTable->rowCount(); ++row) {
        for (int column = 0; column < driveTable->columnCount(); ++column) {
            if (QTableWidgetItem* item = driveTable->item(row, column))
                item->setText(QStringLiteral(""));
        }
    }
    return 0;
}

void SessionManager::forgetCheckedInGroup(QAbstractButton* button)
{
    // An exclusive group that still takes the cleared button for its checked
    // one would check it again, instead of the clicked one, at the next
    // click on another button of the group. Taking the button out and back
    // in makes the group forget it.
    QButtonGroup* group = button->group();
    if (!group || group->checkedButton() != button)
        return;
    const int id = group->id(button);
    group->removeButton(button);
    group->addButton(button, id);
}

SessionData SessionManager::collectSessionData()
{
    SessionData data;
    if (!checkWidgets())
        return data;

    data.currentPage = argumentStack->currentIndex();

    for (int index = 0; index < argumentStack->count(); ++index) {
        QWidget* page = argumentStack->widget(index);
        SessionData::WidgetValues& values = data.pageValues[page->objectName()];
        values.clear();
        for (QObject* child : page->children()) {
            if (isClass(child, "QComboBox")) {
                const int current = static_cast<QComboBox*>(child)->currentIndex();
                values.insert(child->objectName(),
                              current == -1 ? QStringLiteral("") : QString::number(current));
            } else if (isClass(child, "QLineEdit")) {
                values.insert(child->objectName(),
                              isSecretField(child->objectName())
                                  ? QStringLiteral("")
                                  : static_cast<QLineEdit*>(child)->text());
            } else if (isClass(child, "QRadioButton")) {
                values.insert(child->objectName(), static_cast<QRadioButton*>(child)->isChecked()
                                                       ? QStringLiteral("Yes")
                                                       : QStringLiteral(""));
            } else if (isClass(child, "QWidget")) {
                for (QObject* grandChild : child->children()) {
                    if (!isClass(grandChild, "QRadioButton"))
                        continue;
                    values.insert(grandChild->objectName(),
                                  static_cast<QRadioButton*>(grandChild)->isChecked()
                                      ? QStringLiteral("Yes")
                                      : QStringLiteral(""));
                }
            }
        }
    }

    data.rowCount = driveTable->rowCount();
    data.columnCount = driveTable->columnCount();
    data.cells.resize(data.rowCount);
    for (int row = 0; row < data.rowCount; ++row) {
        QVector<QString>& cells = data.cells[row];
        cells.resize(data.columnCount);
        for (int column = 0; column < data.columnCount; ++column) {
            // A cell with an item always has a text, if only the empty one;
            // null stays for the cells without an item.
            if (const QTableWidgetItem* item = driveTable->item(row, column)) {
                const QString text = item->data(Qt::DisplayRole).toString();
                cells[column] = text.isNull() ? QStringLiteral("") : text;
            }
        }
    }
    return data;
}

bool SessionManager::isSessionBlank()
{
    const SessionData data = collectSessionData();
    for (const SessionData::WidgetValues& values : data.pageValues) {
        for (const QString& value : values) {
            if (!value.isEmpty())
                return false;
        }
    }
    for (int row = 0; row < driveTable->rowCount(); ++row) {
        for (int column = 0; column < driveTable->columnCount(); ++column) {
            const QTableWidgetItem* item = driveTable->item(row, column);
            if (item && !item->data(Qt::DisplayRole).toString().isEmpty())
                return false;
        }
    }
    return true;
}

bool SessionManager::matchesSessionFile(const QString& fileName)
{
    const SessionData form = collectSessionData();
    const SessionData file = readSessionFile(fileName, false);

    if (form.pageValues.size() != file.pageValues.size() || form.rowCount != file.rowCount
        || form.columnCount != file.columnCount)
        return false;

    // Page names are not compared, only what each page holds.
    auto formPage = form.pageValues.constBegin();
    auto filePage = file.pageValues.constBegin();
    for (; formPage != form.pageValues.constEnd(); ++formPage, ++filePage) {
        if (formPage.value() != filePage.value())
            return false;
    }

    for (int row = 0; row < form.rowCount; ++row) {
        for (int column = 0; column < form.columnCount; ++column) {
            if (form.cells.at(row).at(column) != file.cells.at(row).at(column))
                return false;
        }
    }
    return true;
}

int SessionManager::loadSessionFile(const QString& fileName, bool continueOnError)
{
    if (!checkWidgets())
        return -1;

    // lastError keeps what the read found; the problems of applying follow
    // it, and the count of those not shown closes the list.
    const SessionData data = readRecord(fileName, continueOnError);
    const int result = data.isEmpty() ? -1 : applyRecord(data, continueOnError);
    noteProblemsNotShown();
    return result;
}

int SessionManager::applyRecord(const SessionData& data, bool continueOnError)
{
    argumentStack->setCurrentIndex(data.currentPage);
    functionComboBox->setCurrentIndex(data.currentPage);

    for (auto page = data.pageValues.constBegin(); page != data.pageValues.constEnd(); ++page) {
        QObject* pageObject = argumentStack->findChild<QObject*>(page.key());
        if (!pageObject) {
            if (listsProblem())
                lastError += QStringLiteral("- Session read error:\nSpecified object [%1] not found\n")
                                 .arg(page.key());
            if (!continueOnError)
                return -1;
            continue;
        }
        const SessionData::WidgetValues& values = page.value();
        for (auto value = values.constBegin(); value != values.constEnd(); ++value) {
            QObject* object = pageObject->findChild<QObject*>(value.key());
            if (!object) {
                if (listsProblem())
                    lastError +=
                        QStringLiteral("- Session read error:\nSpecified object [%1]::[%2] not found\n")
                            .arg(page.key(), value.key());
                if (!continueOnError)
                    return -1;
                continue;
            }
            applyValue(object, value.value());
        }
    }

    // The drive table keeps its grid: only cells inside both the file's and
    // the table's counts are applied.
    const int rows = qMin(data.rowCount, driveTable->rowCount());
    const int columns = qMin(data.columnCount, driveTable->columnCount());
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            QTableWidgetItem* item = driveTable->item(row, column);
            if (!item)
                continue;
            const QString& text = data.cells.at(row).at(column);
            item->setText(text.isNull() ? QStringLiteral("") : text);
        }
    }
    return 0;
}

void SessionManager::applyValue(QObject* object, const QString& value)
{
    if (isClass(object, "QComboBox")) {
        QComboBox* comboBox = static_cast<QComboBox*>(object);
        const int index = value.isEmpty() ? -1 : value.toInt();
        if (index >= -1 && index < comboBox->count())
            comboBox->setCurrentIndex(index);
    } else if (isClass(object, "QLineEdit")) {
        static_cast<QLineEdit*>(object)->setText(value);
    } else if (isClass(object, "QRadioButton")) {
        static_cast<QRadioButton*>(object)->setChecked(value == QLatin1String("Yes"));
    }
}

int SessionManager::writeSessionFile(const QString& fileName)
{
    saveWarning.clear();
    const SessionData data = collectSessionData();
    if (data.pageValues.isEmpty() || data.rowCount == 0 || data.columnCount == 0)
        return -1;

    const QString field = unstorableField(data);
    if (!field.isNull()) {
        lastError = QStringLiteral("Cannot write file %1:\nThe text of %2 holds a character that a "
                                   "session file cannot store.")
                        .arg(fileName, field);
        return -1;
    }

    const FileSaver::Outcome outcome = FileSaver::save(fileName, sessionDocument(data));
    const QString reason = saveProblem(outcome, fileName);
    switch (outcome.result) {
    case FileSaver::Saved:
        return 0;
    case FileSaver::SavedUnsynced:
        // The file is the session's now; the operator hears that it may not
        // survive a power loss.
        saveWarning = QStringLiteral("The session was saved to %1, but the disk reported an error while "
                                     "making the save last:\n%2.\nA power loss may still undo the save.")
                          .arg(fileName, reason);
        return 0;
    case FileSaver::CannotOpen:
        return cannotOpenForWriting(fileName, reason);
    case FileSaver::CannotWrite:
        break;
    }
    cannotWriteFile(fileName, reason);
    if (outcome.previousContentLost)
        lastError += QStringLiteral("\nThe previous content could not be put back; the file may be damaged.");
    return -1;
}

int SessionManager::cannotOpenForWriting(const QString& fileName, const QString& reason)
{
    lastError = QStringLiteral("Cannot open file for writing %1:\n%2.").arg(fileName, reason);
    return -1;
}

int SessionManager::cannotWriteFile(const QString& fileName, const QString& reason)
{
    lastError = QStringLiteral("Cannot write file %1:\n%2.").arg(fileName, reason);
    return -1;
}

QString SessionManager::unstorableField(const SessionData& data) const
{
    for (const SessionData::WidgetValues& values : data.pageValues) {
        for (auto value = values.constBegin(); value != values.constEnd(); ++value) {
            if (!isStorable(value.value()))
                return value.key();
        }
    }
    for (int row = 0; row < data.rowCount; ++row) {
        for (int column = 0; column < data.columnCount; ++column) {
            if (!isStorable(data.cells.at(row).at(column)))
                return QStringLiteral("row %1, column %2")
                    .arg(QString::number(row + 1),
                         driveTable->model()->headerData(column, Qt::Horizontal).toString());
        }
    }
    return QString();
}

SessionData SessionManager::readSessionFile(const QString& fileName, bool continueOnError)
{
    const SessionData data = readRecord(fileName, continueOnError);
    noteProblemsNotShown();
    return data;
}

bool SessionManager::openForReading(QFile& file, const QString& fileName)
{
    // Only regular files are sessions: a named pipe would hold the window in
    // open() until something wrote to it, and an endless one would fill the
    // memory. The name is checked before anything is opened, and the opened
    // file again in case the name was replaced in between; opening without
    // waiting keeps even that case from blocking.
    QString reason;
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        reason = QLatin1String(NotRegularFile);
    } else {
        const int descriptor = ::open(QFile::encodeName(fileName).constData(),
                                      O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        if (descriptor == -1 || ::fstat(descriptor, &status) != 0)
            reason = qt_error_string(errno);
        else if (!S_ISREG(status.st_mode))
            reason = QLatin1String(NotRegularFile);
        else if (status.st_size > MaxSessionFileSize)
            reason = QStringLiteral("The file is too large");
        // Not in text mode, which would drop every 0x0D byte, also those of
        // UTF-16 text; the XML reader handles the line ends itself.
        else if (file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return true;
        else
            reason = file.errorString();
        if (descriptor != -1)
            ::close(descriptor);
    }
    lastError = QStringLiteral("Cannot open file for reading %1:\n%2.").arg(fileName, reason);
    return false;
}

SessionData SessionManager::readRecord(const QString& fileName, bool continueOnError)
{
    SessionData data;
    problemsShown = 0;
    problemsHidden = 0;
    if (!checkWidgets())
        return data;
    lastError = QStringLiteral("");

    // The XML reader takes the file as it comes and decodes and judges its
    // bytes itself.
    QFile file;
    if (!openForReading(file, fileName))
        return data;
    QXmlStreamReader reader(&file);
    UndeclaredEntities entities;
    reader.setEntityResolver(&entities);
    // No file of ours declares entities, and expanding them lets a few
    // hundred kilobytes take gigabytes. Parameter entities expand while the
    // DOCTYPE is still being read, before its declarations can be looked at,
    // so any expansion of them is an error at once.
    reader.setEntityExpansionLimit(0);

    // A fatal error ends the read in both modes, lenient with what was read
    // so far; strict with nothing, so that a file cut short is never loaded
    // in part.
    auto fatal = [&]() {
        lastError = QStringLiteral("Session read error:\n%1\n").arg(reader.errorString())
            + position(reader);
        problemsShown = 0;
        problemsHidden = 0;
        if (!continueOnError)
            data.reset();
        return data;
    };
    auto addWrongFormat = [&](const QString& what) {
        lastError += QStringLiteral("- Session read error: Wrong file format.\n%1.\n").arg(what)
            + position(reader) + QLatin1Char('\n');
    };
    auto strictStop = [&]() {
        data.reset();
        return data;
    };

    // Token by token up to the root, so that the declarations are seen.
    QXmlStreamReader::TokenType token;
    do {
        token = readToken(reader, entities);
    } while (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndDocument
             && token != QXmlStreamReader::Invalid && reader.entityDeclarations().isEmpty());
    if (!reader.entityDeclarations().isEmpty()) {
        if (listsProblem())
            addWrongFormat(QStringLiteral("The file declares entities"));
        return strictStop();
    }
    if (token != QXmlStreamReader::StartElement)
        return fatal();
    const QString version = reader.attributes().value(QStringLiteral("version")).toString();
    if (reader.name() != QLatin1String(SessionDocumentType)
        || version != QLatin1String(SessionVersion)) {
        if (listsProblem())
            lastError += QStringLiteral("- The file is not an %1 version %2 file.\n(File is %3 version %4)\n")
                             .arg(QLatin1String(SessionDocumentType), QLatin1String(SessionVersion),
                                  reader.name().toString(), version);
        if (!continueOnError)
            return strictStop();
    }

    for (const char* expected : { "Pages", "CurrentPage" }) {
        if (!readNextStartElement(reader, entities))
            return fatal();
        if (reader.name() != QLatin1String(expected)) {
            if (listsProblem())
                lastError += QStringLiteral("- Error reading Session.\nExpected %1 element. Got %2.\n")
                                 .arg(QLatin1String(expected), reader.name().toString())
                    + position(reader) + QLatin1Char('\n');
            if (!continueOnError)
                return strictStop();
        }
    }
    const QString pageText = readElementText(reader, entities).trimmed();
    bool isInt = false;
    data.currentPage = pageText.toInt(&isInt);
    // A page outside the functions would leave the function box without a
    // current item, and Start would run the tool without the function. Text
    // that is no number at all still means the first page.
    if (isInt ? data.currentPage < 0 || data.currentPage >= FunctionCount
              : isDecimalNumber(pageText)) {
        if (listsProblem())
            addWrongFormat(QStringLiteral("Invalid current page %1").arg(pageText));
        if (!continueOnError)
            return strictStop();
        data.currentPage = FunctionLogs;
    }

    while (readNextStartElement(reader, entities)) {
        SessionData::WidgetValues& values = data.pageValues[reader.name().toString()];
        while (readNextStartElement(reader, entities)) {
            const QString widgetName = reader.name().toString();
            values.insert(widgetName, readElementText(reader, entities));
        }
    }

    if (!readNextStartElement(reader, entities))
        return fatal();
    if (reader.name() != QLatin1String("Table")) {
        if (listsProblem())
            lastError += QStringLiteral("- Expected %1 element. Got %2\n")
                             .arg(QStringLiteral("Table"), reader.name().toString());
        if (!continueOnError)
            return strictStop();
    }

    const QXmlStreamAttributes tableAttributes = reader.attributes();
    int rowCount = tableAttributes.value(QStringLiteral("rowCount")).toInt();
    int columnCount = tableAttributes.value(QStringLiteral("columnCount")).toInt();
    if (rowCount < 0 || rowCount > MaxTableDimension || columnCount < 0
        || columnCount > MaxTableDimension) {
        if (listsProblem())
            addWrongFormat(QStringLiteral("Invalid table size %1 x %2")
                               .arg(QString::number(rowCount), QString::number(columnCount)));
        if (!continueOnError)
            return strictStop();
        rowCount = 0;
        columnCount = 0;
    }
    data.rowCount = rowCount;
    data.columnCount = columnCount;
    data.cells = QVector<QVector<QString>>(rowCount, QVector<QString>(columnCount));

    while (readNextStartElement(reader, entities)) {
        const int row = reader.attributes().value(QStringLiteral("id")).toInt();
        const bool rowValid = row >= 0 && row < rowCount;
        if (!rowValid) {
            if (listsProblem())
                addWrongFormat(QStringLiteral("Invalid row index %1").arg(row));
            if (!continueOnError)
                return strictStop();
        }
        while (readNextStartElement(reader, entities)) {
            const int column = reader.attributes().value(QStringLiteral("id")).toInt();
            const bool columnValid = column >= 0 && column < columnCount;
            if (!columnValid) {
                if (listsProblem())
                    addWrongFormat(QStringLiteral("Invalid column index %1").arg(column));
                if (!continueOnError)
                    return strictStop();
            }
            // The text is read in any case, so the element is left behind
            // whether or not it is kept.
            const QString text = readElementText(reader, entities);
            if (rowValid && columnValid)
                data.cells[row][column] = text;
        }
    }

    if (reader.hasError()) {
        if (listsProblem())
            lastError += QStringLiteral("- Session read error:\n%1\n").arg(reader.errorString())
                + position(reader) + QLatin1Char('\n');
        if (!continueOnError)
            return strictStop();
    }
    return data;
}
