#pragma once

#include <history_store_names.h>
#include <record_store.h>

#include <QString>
#include <QTextStream>

#include <optional>

// The commands of velmora-history over one history store folder. Each returns the exit code and
// writes results to out and one-line errors to err.
class HistoryTool {
public:
    HistoryTool(QString folder, velmora::store::StoreCipher cipher, QTextStream& out, QTextStream& err);

    int list();
    int show(const QString& key);
    int verify();
    // Every conversation, or only the one with the key `onlyKey`. An existing file is refused
    // unless `replace`; a symbolic link always.
    int exportTo(const std::optional<QString>& file, const std::optional<QString>& onlyKey = std::nullopt,
                 bool replace = false);
    int importFrom(const QString& file);

    static inline const QString& collectionName = velmora::store::historyCollectionName;
    static inline const QString& boxName = velmora::store::historyBoxName;
    static inline const QString& detailsBoxName = velmora::store::conversationDetailsBoxName;

private:
    int fail(const QString& message);
    // The conversations' file, the long keys' file and the details' file.
    QStringList dataFiles() const;
    // A clear error unless the store exists and every frame of it is whole; a last write cut short
    // only gets a warning line on err.
    std::optional<QString> checkReadable() const;
    std::shared_ptr<velmora::store::RecordStore> openForReading();
    // Whether the store keeps names or instructions: their box has a file.
    bool hasDetails(const velmora::store::RecordStore& store) const;

    QString folder_;
    velmora::store::StoreCipher cipher_;
    QTextStream& out_;
    QTextStream& err_;
};

// The store key setting: base64 in the standard or the URL-safe alphabet, 32 bytes.
std::optional<velmora::store::StoreCipher> cipherFromSetting(const QByteArray& base64);
