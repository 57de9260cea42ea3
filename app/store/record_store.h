#pragma once

#include "store_cipher.h"
#include "store_error.h"
#include "value_read.h"

#include <value.h>

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora::store {

class OpenBox;
class RecordBox;

// A named collection of boxes on disk. Boxes open on their first operation; every operation is
// a coroutine that resumes on the calling (main) thread and fails with StoreError.
class RecordStore : public std::enable_shared_from_this<RecordStore> {
public:
    enum class Access { ReadWrite, ReadOnly };

    // Opens the collection and its long-key box (files relative to baseDirectory).
    static QCoro::Task<std::shared_ptr<RecordStore>> open(QString name, QSet<QString> boxNames,
                                                          std::optional<StoreCipher> cipher,
                                                          QString baseDirectory = QStringLiteral("./"));
    // Takes no lock and changes no file: damaged parts are skipped in memory, writes are refused.
    // Safe while another process holds the store.
    static QCoro::Task<std::shared_ptr<RecordStore>> openReadOnly(QString name, QSet<QString> boxNames,
                                                                  std::optional<StoreCipher> cipher,
                                                                  QString baseDirectory = QStringLiteral("./"));

    // Fails (inside the task) when name is not one of boxNames. Touches no file.
    QCoro::Task<RecordBox> box(QString name);

    // Closes every box this collection opened and releases their locks.
    QCoro::Task<void> close();

    QString name() const { return name_; }
    QSet<QString> boxNames() const { return boxNames_; }
    const std::optional<StoreCipher>& cipher() const { return cipher_; }
    Access access() const { return access_; }
    // The absolute folder the store's paths are formed from.
    QString baseDirectory() const { return baseDirectory_; }
    // Where a box of this collection keeps its files.
    QString boxDirectory(const QString& boxName) const;
    QString dataFilePath(const QString& boxName) const;

    ~RecordStore();

private:
    friend class RecordBox;
    RecordStore(QString name, QSet<QString> boxNames, std::optional<StoreCipher> cipher, QString baseDirectory,
                Access access);
    static QCoro::Task<std::shared_ptr<RecordStore>> openWith(QString name, QSet<QString> boxNames,
                                                              std::optional<StoreCipher> cipher,
                                                              QString baseDirectory, Access access);

    // Finds or starts opening the box; never blocks.
    std::shared_ptr<OpenBox> openBox(const QString& boxName);
    // Converts a caller's key; an over-long one also queues its pair into the long-key box.
    QString storedKeyFor(const QString& key);

    QString name_;
    QSet<QString> boxNames_;
    std::optional<StoreCipher> cipher_;
    QString baseDirectory_;
    Access access_;
    std::shared_ptr<OpenBox> longKeyBox_;
    std::vector<std::shared_ptr<OpenBox>> openedBoxes_;
};

// A caller's handle on one box of a collection.
class RecordBox {
public:
    // An unbound handle (so tasks and containers can hold one); its operations fail.
    RecordBox() = default;

    QString identifier() const;

    // Every live key, as the caller gave it, in the store's key order of the stored keys.
    QCoro::Task<QStringList> keys();
    // keys(), with the order to read them in to read the file front to back (see KeyListing).
    QCoro::Task<KeyListing> keysWithFileOrder();
    // The stored value, or a null Value when the key is absent.
    QCoro::Task<velmora::Value> read(QString key);
    // read for each key, as one job on the box's thread: one round trip for the whole batch. A
    // key that cannot be read carries its error; the others are still read.
    QCoro::Task<QList<ValueRead>> readMany(QStringList keys);
    // readMany, with each value made into the caller's form by `shape` from its plain encoded
    // bytes (see ValueReader), on the thread that decrypted it: the calling thread neither
    // decodes nor frees anything. `shape` runs on several threads at once; it throws StoreError
    // for bytes it cannot decode, which becomes that key's error.
    template <typename T>
    QCoro::Task<QList<ShapedRead<T>>> readManyShaped(QStringList keys, std::function<T(QByteArrayView)> shape);
    // Completes once the frame is in the data file (and after a compaction that fell due).
    QCoro::Task<void> write(QString key, velmora::Value value);
    QCoro::Task<void> erase(QString key);

private:
    friend class RecordStore;
    RecordBox(std::shared_ptr<RecordStore> collection, QString name);
    QCoro::Task<void> readEach(QStringList keys, ReadTaker take);
    QCoro::Task<KeyListing> listKeys(bool withFileOrder);
    std::shared_ptr<OpenBox> opened();

    std::shared_ptr<RecordStore> collection_;
    QString name_;
    std::shared_ptr<OpenBox> opened_;
};

template <typename T>
QCoro::Task<QList<ShapedRead<T>>> RecordBox::readManyShaped(QStringList keys, std::function<T(QByteArrayView)> shape)
{
    // Shared with the job, which may outlive this coroutine.
    auto reads = std::make_shared<QList<ShapedRead<T>>>(keys.size());
    ShapedRead<T>* out = reads->data();
    // Named, not a temporary inside the co_await: GCC 12 destroys such a temporary twice.
    ReadTaker take = [reads, out, shape = std::move(shape)](qsizetype position, EncodedRead read) {
        if (auto* plain = std::get_if<QByteArrayView>(&read))
            out[position].value = shape(*plain);
        else
            out[position].error = std::get<StoreError>(std::move(read));
    };
    co_await readEach(std::move(keys), std::move(take));
    co_return std::move(*reads);
}

}  // namespace velmora::store
