#pragma once

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace velmora::store {

inline constexpr QLatin1String dataFileExtension(".vbox");
inline constexpr QLatin1String compactionFileExtension(".vboxc");
inline constexpr QLatin1String lockFileExtension(".lock");

// Where one box keeps its files.
struct BoxPaths {
    QString directory;
    QString data;
    QString lock;
    QString compaction;

    // The files are named after the lower-cased box name.
    static BoxPaths of(const QString& directory, const QString& boxName);
};

// "<what> <path>: <system message>" for the current errno.
QString systemError(const QString& what, const QString& path);

// A POSIX file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// History is private to the user: every file the store creates is 0600, every folder 0700.
inline constexpr mode_t privateFileMode = 0600;
inline constexpr mode_t privateFolderMode = 0700;

// Opens path with flags (O_CLOEXEC added); a file it creates is private. Throws StoreError naming
// the file on failure.
UniqueFd openFile(const QString& path, int flags, const QString& what);
// Opens a file the store writes anew (compaction, repair) and makes it private even when an older
// one was left with a wider mode; it replaces the data file, which so ends up private too.
UniqueFd createPrivateFile(const QString& path, const QString& what);
// Creates the folder and any missing parents, each private; existing folders keep their mode.
void makePrivateFolders(const QString& path);
// Writes all bytes at offset; throws StoreError naming the file.
void writeAllAt(int fd, QByteArrayView bytes, qint64 offset, const QString& path);
// Reads up to n bytes at offset and returns how many: fewer only when the file ends first. Throws on
// other failures.
qint64 readAt(int fd, char* into, qint64 n, qint64 offset, const QString& path);
// Reads exactly n bytes at offset; false when the file ends first, throws on other failures.
bool readExactlyAt(int fd, char* into, qint64 n, qint64 offset, const QString& path);
qint64 fileSize(int fd, const QString& path);
void syncData(int fd, const QString& path);
// Makes a rename or a new file in directory survive a crash.
void syncDirectory(const QString& directory);
bool fileExists(const QString& path);

// A whole file mapped read-only for one pass.
class MappedFile {
public:
    MappedFile(int fd, qint64 size, const QString& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    QByteArrayView bytes() const { return {static_cast<const char*>(address_), size_}; }

private:
    void* address_ = nullptr;
    qint64 size_ = 0;
};

}  // namespace velmora::store
