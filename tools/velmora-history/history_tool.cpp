/*
 * Implements the velmora-history commands over one store folder. checkFile maps a data file and
 * scans its frames without changing it, then records damage, a cut tail or an exception in a
 * FileCheck. checkReadable and importFrom use these checks to refuse a damaged store before
 * opening it, while verify only reports them. The reading commands open the store read-only and
 * import opens it for writing, and every asynchronous store call is driven to its end with
 * runToEnd. dataFiles returns the history, long-key and details files in that order, which the
 * commands index as files[0], files[1] and files[2].
 */
#include "history_tool.h"

#include <box_files.h>
#include <conversation_export.h>
#include <frame_scan.h>
#include <store_error.h>
#include <task_runner.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

using velmora::Value;
using namespace velmora::store;

namespace {

// A missing file leaves exists false and every other field empty, which readable() accepts. A cut
// tail alone gives one problem and a set cutTail, so the file is readable; a damaged range plus a
// cut tail gives two problems, so it is not.
struct FileCheck {
    QString path;
    bool exists = false;
    qint64 intactFrames = 0;
    QStringList problems;   // "offset N: reason"; a cut tail among them
    QString error;          // a frame that cannot be decoded, naming the file and offset
    QString cutTail;        // the last write, cut short (also what a reader sees while the app appends)

    // The intact frames can be read as they are: at most the tail was cut.
    bool readable() const { return error.isEmpty() && problems.size() == (cutTail.isEmpty() ? 0 : 1); }
};

// The long-key box's values are always decoded, as its opening does; the history box's only when
// asked, since the reading commands decode just what they show.
FileCheck checkFile(const QString& path, const StoreCipher* cipher, bool decodeValues = false)
{
    FileCheck check;
    check.path = path;
    QString source = path;
    // If the path is missing but the same path with a trailing c exists, that file is scanned
    // instead. check.path keeps the name asked for, while the cut-tail text names the file
    // actually read.
    if (!fileExists(source) && fileExists(path + QLatin1Char('c')))
        source = path + QLatin1Char('c');
    // A missing file is not a problem here; each caller decides from exists whether the file must
    // be there.
    if (!fileExists(source))
        return check;
    check.exists = true;
    try {
        const UniqueFd fd = openFile(source, O_RDONLY, QStringLiteral("Could not open"));
        // The file is opened read-only and mapped, so the scan never writes to it. Any failure in
        // opening, sizing or mapping is caught below.
        const MappedFile mapped(fd.get(), fileSize(fd.get(), source), source);
        // Values are decoded when asked for, or always when there is no cipher. The callback
        // discards every frame because only the counts and the damage are kept.
        const FrameScan scan = scanFrames(source, mapped.bytes(), cipher, decodeValues || cipher == nullptr,
                                          [](qint64, DecodedFrame&&) {});
        check.intactFrames = scan.intactFrames;
        for (const DamagedRange& range : scan.damage)
            check.problems.append(QStringLiteral("offset %1: %2 (%3 bytes)")
                                      .arg(range.offset)
                                      .arg(badFrameReasonText(range.reason))
                                      .arg(range.length));
        // The bad tail becomes both a problem and cutTail, which is what lets readable() allow
        // exactly that one problem.
        if (scan.badTail) {
            check.problems.append(QStringLiteral("offset %1: %2 (%3 bytes at the end, a write cut short)")
                                      .arg(scan.badTail->offset)
                                      .arg(badFrameReasonText(scan.badTail->reason))
                                      .arg(scan.badTail->length));
            check.cutTail = QStringLiteral("%1 ends in a write cut short at offset %2 (%3 bytes)")
                                .arg(source)
                                .arg(scan.badTail->offset)
                                .arg(scan.badTail->length);
        }
        // This adds a further problem, so a file where no frame passes its checksum is never
        // readable, even when its only other problem is a cut tail.
        if (scan.noIntactFrame())
            check.problems.append(QStringLiteral("no frame passes its checksum: written under another key?"));
    } catch (const std::exception& error) {
        check.error = QString::fromStdString(error.what());
        check.problems.append(check.error);
    }
    return check;
}

}  // namespace

// Tries the standard alphabet first, then the URL-safe one, and aborts on any invalid character.
// The first decoding of exactly keySize bytes becomes the key; a wrong length in both alphabets
// gives nullopt.
std::optional<StoreCipher> cipherFromSetting(const QByteArray& base64)
{
    for (auto encoding : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        const auto decoded = QByteArray::fromBase64Encoding(base64, encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == StoreCipher::keySize)
            return StoreCipher::fromKey(decoded.decoded);
    }
    return std::nullopt;
}

HistoryTool::HistoryTool(QString folder, StoreCipher cipher, QTextStream& out, QTextStream& err)
    : folder_(std::move(folder)), cipher_(std::move(cipher)), out_(out), err_(err)
{
}

// Every command error goes through here: one prefixed line on err and exit code 1.
int HistoryTool::fail(const QString& message)
{
    err_ << "velmora-history: " << message << Qt::endl;
    return 1;
}

QStringList HistoryTool::dataFiles() const
{
    const QString base = QFileInfo(folder_).absoluteFilePath();
    const auto boxFile = [&](const QString& box) {
        // The two boxes' files lie in a dot-prefixed subfolder named after the collection, and
        // their file names are lowercased. With folder /d, collection Col and box Box the file is
        // /d/.Col/col_box followed by dataFileExtension. The long keys' file lies directly in the
        // folder.
        return base + QStringLiteral("/.") + collectionName + QLatin1Char('/') + (collectionName + QLatin1Char('_') + box).toLower()
               + dataFileExtension;
    };
    return {boxFile(boxName), base + QLatin1Char('/') + (collectionName + QStringLiteral("_bad_keys")).toLower() + dataFileExtension,
            boxFile(detailsBoxName)};
}

std::optional<QString> HistoryTool::checkReadable() const
{
    const QStringList files = dataFiles();
    // Only the history and long-key files are checked here, never the details file.
    const FileCheck history = checkFile(files[0], &cipher_);
    // The history file must exist; a missing long-key file leaves its check readable.
    if (!history.exists)
        return QStringLiteral("no history store in %1 (%2 is missing)").arg(folder_, files[0]);
    const FileCheck longKeys = checkFile(files[1], nullptr);
    // Refusals are decided for both files before any warning is printed, so a refused store gets
    // one error line and no warnings.
    for (const FileCheck& check : {history, longKeys}) {
        if (!check.error.isEmpty())
            return QStringLiteral("%1. Nothing was changed.").arg(check.error);
        if (!check.readable())
            return QStringLiteral("%1 is damaged at %2; run \"velmora-history verify\" for details. Nothing was changed.")
                .arg(check.path, check.problems.first());
    }
    // The intact frames before a cut tail are read; the program cuts it on its next start.
    for (const FileCheck& check : {history, longKeys}) {
        if (!check.cutTail.isEmpty())
            err_ << "velmora-history: warning: " << check.cutTail << "; showing the intact data before it." << Qt::endl;
    }
    return std::nullopt;
}

std::shared_ptr<RecordStore> HistoryTool::openForReading()
{
    // Opens both boxes read-only and blocks until the open finishes; a StoreError from it reaches
    // the calling command's catch.
    return runToEnd(RecordStore::openReadOnly(collectionName, {boxName, detailsBoxName}, cipher_, folder_));
}

bool HistoryTool::hasDetails(const RecordStore& store) const
{
    // Decided by the file alone, so a store that never kept a name or instruction is read without
    // opening that box.
    return QFileInfo::exists(store.dataFilePath(detailsBoxName));
}

int HistoryTool::list()
{
    // A damaged store is refused before anything opens it.
    if (const auto problem = checkReadable())
        return fail(*problem);
    try {
        auto store = openForReading();
        auto box = runToEnd(store->box(boxName));
        for (const QString& key : runToEnd(box.keys()))
            out_ << key << '\n';
        out_.flush();
        return 0;
    } catch (const StoreError& error) {
        return fail(error.message());
    }
}

int HistoryTool::show(const QString& key)
{
    if (const auto problem = checkReadable())
        return fail(*problem);
    try {
        auto store = openForReading();
        auto box = runToEnd(store->box(boxName));
        const Value value = runToEnd(box.read(key));
        // A key with no conversation reads as null, which is reported as not found.
        if (value.isNull())
            return fail(QStringLiteral("no conversation with the key %1").arg(key));
        out_ << value.toJson(true) << Qt::endl;
        return 0;
    } catch (const StoreError& error) {
        return fail(error.message());
    }
}

int HistoryTool::verify()
{
    const QStringList files = dataFiles();
    // Unlike checkReadable, verify decodes the history's values and also checks the details file,
    // so damage inside a value is found too.
    const FileCheck history = checkFile(files[0], &cipher_, true);
    if (!history.exists)
        return fail(QStringLiteral("no history store in %1 (%2 is missing)").arg(folder_, files[0]));
    bool damaged = false;
    // The names and instructions are checked like the conversations, where some were ever kept.
    for (const FileCheck& check : {history, checkFile(files[1], nullptr), checkFile(files[2], &cipher_, true)}) {
        // A missing long-key or details file is skipped without a line; a missing history file was
        // already refused above.
        if (!check.exists)
            continue;
        for (const QString& problem : check.problems)
            out_ << check.path << ": " << problem << '\n';
        out_ << check.path << ": " << check.intactFrames << " intact frames, "
             << (check.problems.isEmpty() ? QStringLiteral("no damage") : QStringLiteral("DAMAGED")) << '\n';
        // Any problem, a cut tail included, gives exit code 1, although the reading commands
        // accept a cut tail.
        damaged = damaged || !check.problems.isEmpty();
    }
    out_.flush();
    return damaged ? 1 : 0;
}

int HistoryTool::exportTo(const std::optional<QString>& file, const std::optional<QString>& onlyKey, bool replace)
{
    // An existing target is refused before the store is checked or read, so without --force
    // nothing is done.
    if (file && !replace && QFileInfo::exists(*file))
        return fail(QStringLiteral("%1 already exists; give --force to replace it").arg(*file));
    if (const auto problem = checkReadable())
        return fail(*problem);
    QByteArray json;
    try {
        auto store = openForReading();
        auto box = runToEnd(store->box(boxName));
        const QStringList keys = onlyKey ? QStringList{*onlyKey} : runToEnd(box.keys());
        std::optional<RecordBox> details;
        // Without a details file, each conversation is exported with default details.
        if (hasDetails(*store))
            details = runToEnd(store->box(detailsBoxName));
        std::vector<velmora::history::ExportedConversation> conversations;
        for (const QString& key : keys) {
            Value messages = runToEnd(box.read(key));
            // Only a single requested key is checked for a missing conversation; keys listed by
            // the box are exported as read.
            if (onlyKey && messages.isNull())
                return fail(QStringLiteral("no conversation with the key %1").arg(key));
            conversations.push_back({key, std::move(messages),
                                     details ? velmora::app::ConversationDetails::fromStored(runToEnd(details->read(key)))
                                             : velmora::app::ConversationDetails()});
        }
        json = velmora::history::exportJson(conversations);
    } catch (const StoreError& error) {
        return fail(error.message());
    }
    // Without a file the JSON goes to standard output.
    if (!file) {
        out_ << json;
        out_.flush();
        return 0;
    }
    // The export is the history in the clear: as private as the store.
    if (const auto problem = velmora::history::writePrivateFile(*file, json))
        return fail(QStringLiteral("could not write %1: %2").arg(*file, *problem));
    return 0;
}

int HistoryTool::importFrom(const QString& file)
{
    // No step writes until everything is known to be good: the file is read and parsed first, then
    // all three data files are checked, and only then is the store opened for writing.
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("could not read %1: %2").arg(file, source.errorString()));
    QString parseError;
    const auto conversations = velmora::history::parseExportJson(source.readAll(), &parseError);
    if (!conversations)
        return fail(QStringLiteral("%1 is not a conversation export: %2. Nothing was imported.").arg(file, parseError));
    const QStringList files = dataFiles();
    for (const QString& path : files) {
        // The long keys' file is the one kept in the clear.
        const FileCheck check = checkFile(path, path == files[1] ? nullptr : &cipher_);
        // A cut tail is what the store cuts when it opens; any other damage waits for the user.
        if (!check.readable())
            return fail(QStringLiteral("%1 is damaged at %2; run \"velmora-history verify\" for details. Nothing was imported.")
                            .arg(check.path, check.problems.first()));
    }
    try {
        // Opened for writing, unlike the reading commands; another process holding the store shows
        // up below as a Locked StoreError.
        auto store = runToEnd(RecordStore::open(collectionName, {boxName, detailsBoxName}, cipher_, folder_));
        auto box = runToEnd(store->box(boxName));
        // The details box is made only for a conversation that has details.
        std::optional<RecordBox> details;
        if (hasDetails(*store))
            details = runToEnd(store->box(detailsBoxName));
        for (const auto& conversation : *conversations) {
            runToEnd(box.write(conversation.uuid, conversation.messages));
            if (!details && !conversation.details.isEmpty())
                details = runToEnd(store->box(detailsBoxName));
            if (!details)
                continue;
            // Once the details box is open, a conversation without details has its stored entry
            // erased, so no earlier name stays behind; one with details gets them written.
            if (conversation.details.isEmpty())
                runToEnd(details->erase(conversation.uuid));
            else
                runToEnd(details->write(conversation.uuid, Value(conversation.details.toStored())));
        }
        // The close is awaited before success is reported, so a failure while closing also reaches
        // the catch.
        runToEnd(store->close());
    } catch (const StoreError& error) {
        if (error.reason() == StoreError::Reason::Locked)
            return fail(QStringLiteral("the history store is in use by another process (is Velmora running?). Quit it "
                                       "and import again; nothing was imported."));
        return fail(error.message());
    }
    out_ << "Imported " << conversations->size() << " conversations." << Qt::endl;
    return 0;
}
