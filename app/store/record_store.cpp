/*
 * Keeps one live OpenBox per data file and access mode in a process-wide registry of weak
 * pointers, so every handle on the same files shares one box, and a failed box is replaced on its
 * next use. RecordStore builds box paths and stored keys from its name and base folder, and
 * RecordBox turns each caller operation into a call on the OpenBox it opens on first use. Keys too
 * long to store directly are mapped to stored keys, and their original text is queued into a
 * separate long-key box, which key listings read back to restore the caller's keys.
 */
#include "record_store.h"

#include "open_box.h"
#include "stored_key.h"
#include "value_codec.h"

#include <QDir>
#include <QHash>

namespace velmora::store {

namespace {

// One open box per set of files in the process; every handle on it reaches the same box.
QHash<QString, std::weak_ptr<OpenBox>>& openBoxes()
{
    // Weak pointers let a box be freed once its last handle goes; the entry itself stays until
    // replaced or removed by close.
    static QHash<QString, std::weak_ptr<OpenBox>> boxes;
    return boxes;
}

QString registryKey(const OpenBoxSettings& settings)
{
    // The mode is part of the key, so a read-only and a read-write opening of one file are
    // separate boxes with separate indexes.
    return (settings.readOnly ? QStringLiteral("r:") : QStringLiteral("w:")) + settings.paths.data;
}

std::shared_ptr<OpenBox> findOrOpen(OpenBoxSettings settings)
{
    const QString key = registryKey(settings);
    // A box whose opening failed is never handed out again; the new box overwrites its registry
    // entry.
    if (auto box = openBoxes().value(key).lock(); box && !box->failed())
        return box;
    auto box = OpenBox::create(std::move(settings));
    openBoxes().insert(key, box);
    return box;
}

}  // namespace

RecordStore::RecordStore(QString name, QSet<QString> boxNames, std::optional<StoreCipher> cipher,
                         QString baseDirectory, Access access)
    : name_(std::move(name)),
      boxNames_(std::move(boxNames)),
      cipher_(std::move(cipher)),
      baseDirectory_(QDir(baseDirectory).absolutePath()),
      access_(access)
{
}

RecordStore::~RecordStore() = default;

QCoro::Task<std::shared_ptr<RecordStore>> RecordStore::open(QString name, QSet<QString> boxNames,
                                                            std::optional<StoreCipher> cipher, QString baseDirectory)
{
    return openWith(std::move(name), std::move(boxNames), std::move(cipher), std::move(baseDirectory),
                    Access::ReadWrite);
}

QCoro::Task<std::shared_ptr<RecordStore>> RecordStore::openReadOnly(QString name, QSet<QString> boxNames,
                                                                    std::optional<StoreCipher> cipher,
                                                                    QString baseDirectory)
{
    return openWith(std::move(name), std::move(boxNames), std::move(cipher), std::move(baseDirectory),
                    Access::ReadOnly);
}

QCoro::Task<std::shared_ptr<RecordStore>> RecordStore::openWith(QString name, QSet<QString> boxNames,
                                                                std::optional<StoreCipher> cipher,
                                                                QString baseDirectory, Access access)
{
    std::shared_ptr<RecordStore> store(
        new RecordStore(std::move(name), std::move(boxNames), std::move(cipher), std::move(baseDirectory), access));
    const QString identifier = store->name_ + QStringLiteral("_bad_keys");
    // The long-key box sits directly in the base folder, not in the collection's folder, and has
    // no cipher.
    store->longKeyBox_ = findOrOpen(OpenBoxSettings{identifier, BoxPaths::of(store->baseDirectory_, identifier),
                                                    std::nullopt, true, access == Access::ReadOnly});
    // Awaited here so that a failure to open it fails open itself rather than a later operation.
    co_await store->longKeyBox_->opened();
    co_return store;
}

QString RecordStore::boxDirectory(const QString&) const
{
    // Relative to the base folder the collection's folder is "." followed by its name.
    return baseDirectory_ + QStringLiteral("/.") + name_;
}

QString RecordStore::dataFilePath(const QString& boxName) const
{
    // For example, base "/d", collection "VelmoraEncrypt" and box "history_list" give files named
    // "VelmoraEncrypt_history_list" under "/d/.VelmoraEncrypt".
    return BoxPaths::of(boxDirectory(boxName), name_ + QLatin1Char('_') + boxName).data;
}

QCoro::Task<RecordBox> RecordStore::box(QString name)
{
    // Thrown inside the coroutine, so the error reaches the caller only when the task is awaited.
    if (!boxNames_.contains(name))
        throw StoreError(QStringLiteral("Box with name %1 is not in the known box names of this collection.").arg(name));
    co_return RecordBox(shared_from_this(), name);
}

std::shared_ptr<OpenBox> RecordStore::openBox(const QString& boxName)
{
    const QString identifier = name_ + QLatin1Char('_') + boxName;
    auto box = findOrOpen(OpenBoxSettings{identifier, BoxPaths::of(boxDirectory(boxName), identifier), cipher_, false,
                                          access_ == Access::ReadOnly});
    // Recorded once per box so close reaches it; the comparison is by pointer, so a replacement
    // for a failed box is added as well.
    if (std::find(openedBoxes_.begin(), openedBoxes_.end(), box) == openedBoxes_.end())
        openedBoxes_.push_back(box);
    return box;
}

QString RecordStore::storedKeyFor(const QString& key)
{
    StoredKey stored = toStoredKey(key);
    // Every call with a long key queues the pair again, reads included; read-only stores queue
    // nothing.
    if (stored.isLong() && access_ == Access::ReadWrite)
        longKeyBox_->writeUnawaited(stored.stored, stored.longKeyText);
    return stored.stored;
}

QCoro::Task<void> RecordStore::close()
{
    // Moving the list out leaves it empty, so boxes opened after this call are not closed by it.
    std::vector<std::shared_ptr<OpenBox>> boxes = std::move(openedBoxes_);
    boxes.push_back(longKeyBox_);
    std::vector<QCoro::Task<void>> closings;
    for (const auto& box : boxes) {
        const QString key = registryKey(box->settings());
        // The entry is removed only if it still names this box, so a replacement opened elsewhere
        // stays reachable.
        if (openBoxes().value(key).lock() == box)
            openBoxes().remove(key);
        // Each close is started before any is awaited, so the boxes close on their own executors
        // side by side.
        closings.push_back(box->close());
    }
    for (auto& closing : closings)
        co_await closing;
}

RecordBox::RecordBox(std::shared_ptr<RecordStore> collection, QString name)
    : collection_(std::move(collection)), name_(std::move(name))
{
}

QString RecordBox::identifier() const
{
    if (!collection_)
        return {};
    return collection_->name() + QLatin1Char('_') + name_;
}

std::shared_ptr<OpenBox> RecordBox::opened()
{
    if (!collection_)
        throw StoreError(QStringLiteral("Box handle is not bound to a collection."));
    if (!opened_ || opened_->failed())
        opened_ = collection_->openBox(name_);
    return opened_;
}

QCoro::Task<QStringList> RecordBox::keys()
{
    KeyListing listing = co_await listKeys(false);
    co_return std::move(listing.keys);
}

QCoro::Task<KeyListing> RecordBox::keysWithFileOrder()
{
    return listKeys(true);
}

QCoro::Task<KeyListing> RecordBox::listKeys(bool withFileOrder)
{
    const std::shared_ptr<OpenBox> box = opened();
    // Copied so the collection and its long-key box stay alive across the awaits below.
    const std::shared_ptr<RecordStore> collection = collection_;
    KeyListing listing = co_await box->storedKeys(withFileOrder);
    QStringList hashed;
    for (const QString& key : std::as_const(listing.keys)) {
        if (key.startsWith(longKeyPrefix))
            hashed.append(key);
    }
    QHash<QString, velmora::Value> longKeys;
    if (!hashed.isEmpty())
        longKeys = co_await collection->longKeyBox_->valuesInMemory(hashed);
    for (QString& key : listing.keys) {
        const auto longKey = longKeys.constFind(key);
        // A prefixed key with no recorded text falls back to its stored form before being
        // converted.
        key = fromStoredKey(longKey != longKeys.constEnd() ? longKey->toText() : key);
    }
    co_return listing;
}

QCoro::Task<velmora::Value> RecordBox::read(QString key)
{
    const std::shared_ptr<OpenBox> box = opened();
    // The stored key is computed before the read is awaited, so a long key's pair is queued first.
    co_return co_await box->read(collection_->storedKeyFor(key));
}

QCoro::Task<QList<ValueRead>> RecordBox::readMany(QStringList keys)
{
    return readManyShaped<velmora::Value>(std::move(keys), decodeValue);
}

QCoro::Task<void> RecordBox::readEach(QStringList keys, ReadTaker take)
{
    const std::shared_ptr<OpenBox> box = opened();
    QStringList storedKeys;
    storedKeys.reserve(keys.size());
    // Keys are converted in their given order, so the positions handed to take match the caller's
    // list.
    for (const QString& key : std::as_const(keys))
        storedKeys.append(collection_->storedKeyFor(key));
    co_await box->readEach(std::move(storedKeys), std::move(take));
}

QCoro::Task<void> RecordBox::write(QString key, velmora::Value value)
{
    const std::shared_ptr<OpenBox> box = opened();
    co_await box->write(collection_->storedKeyFor(key), std::move(value));
}

QCoro::Task<void> RecordBox::erase(QString key)
{
    const std::shared_ptr<OpenBox> box = opened();
    co_await box->erase(collection_->storedKeyFor(key));
}

}  // namespace velmora::store
