/*
 * POSIX file helpers for a box: naming its files, owning descriptors, creating private files and
 * folders, positional reads and writes that loop over partial transfers and EINTR, flushing, and
 * mapping a whole file read-only. Every failure throws StoreError with a message from systemError,
 * which reads errno. That is why each throw follows directly after the failing call.
 */
#include "box_files.h"

#include "store_error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::store {

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

}  // namespace

BoxPaths BoxPaths::of(const QString& directory, const QString& boxName)
{
    BoxPaths paths;
    paths.directory = directory;
    // For example, directory "/d" and box name "History" give "/d/history.vbox", "/d/history.lock"
    // and "/d/history.vboxc".
    const QString stem = paths.directory + QLatin1Char('/') + boxName.toLower();
    paths.data = stem + dataFileExtension;
    paths.lock = stem + lockFileExtension;
    paths.compaction = stem + compactionFileExtension;
    return paths;
}

QString systemError(const QString& what, const QString& path)
{
    // Reads errno at the moment of the call, so anything run between the failing call and this one
    // can change the message.
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // A self-move keeps the descriptor: release sets fd_ to -1 first, so reset closes nothing and
    // stores the same descriptor back.
    reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    // The caller becomes the owner of the returned descriptor; this object holds -1 afterwards.
    return std::exchange(fd_, -1);
}

void UniqueFd::reset(int fd)
{
    // close's result is ignored, and fd_ is replaced even if close fails.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

UniqueFd openFile(const QString& path, int flags, const QString& what)
{
    // The mode takes effect only when O_CREAT actually creates the file, and the process umask may
    // narrow it further.
    const int fd = ::open(nativePath(path).constData(), flags | O_CLOEXEC, privateFileMode);
    if (fd < 0)
        throw StoreError(systemError(what, path));
    return UniqueFd(fd);
}

UniqueFd createPrivateFile(const QString& path, const QString& what)
{
    // O_TRUNC keeps the mode of a file that already existed, hence the explicit fchmod afterwards.
    UniqueFd fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, what);
    if (::fchmod(fd.get(), privateFileMode) != 0)
        throw StoreError(systemError(QStringLiteral("Could not make private"), path));
    return fd;
}

void makePrivateFolders(const QString& path)
{
    // The loop walks each prefix starting at the root. For "/home/u/store" it tries "/home", then
    // "/home/u", then the whole path, at which point next becomes -1 and the loop ends.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    qsizetype next = 0;
    while (next >= 0) {
        next = absolute.indexOf(QLatin1Char('/'), next + 1);
        const QString prefix = next < 0 ? absolute : absolute.left(next);
        // mkdir also reports EEXIST when a non-folder occupies the name; the stat check after the
        // loop catches that for the final path.
        if (::mkdir(nativePath(prefix).constData(), privateFolderMode) == 0 || errno == EEXIST)
            continue;
        // A parent we may not create (such as /home) is fine as long as it exists.
        if (errno == EACCES && fileExists(prefix) && next >= 0)
            continue;
        // EACCES on the final folder itself is never excused, because next is negative there.
        throw StoreError(systemError(QStringLiteral("Could not create the folder"), prefix));
    }
    struct stat status {};
    // Confirms that the final path is a directory, since EEXIST alone does not prove it.
    if (::stat(nativePath(absolute).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw StoreError(QStringLiteral("Could not create the folder %1: a file of that name is in the way.").arg(absolute));
}

void writeAllAt(int fd, QByteArrayView bytes, qint64 offset, const QString& path)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // pwrite leaves the descriptor's own file position untouched and may write only part of
        // the bytes, so the loop advances by whatever was written.
        const ssize_t written = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw StoreError(systemError(QStringLiteral("Could not write to"), path));
        }
        done += written;
    }
}

qint64 readAt(int fd, char* into, qint64 n, qint64 offset, const QString& path)
{
    qint64 done = 0;
    while (done < n) {
        // A return of 0 means end of file, which ends the loop with a short count instead of
        // raising an error.
        const ssize_t got = ::pread(fd, into + done, size_t(n - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw StoreError(systemError(QStringLiteral("Could not read from"), path));
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool readExactlyAt(int fd, char* into, qint64 n, qint64 offset, const QString& path)
{
    return readAt(fd, into, n, offset, path) == n;
}

qint64 fileSize(int fd, const QString& path)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw StoreError(systemError(QStringLiteral("Could not read the size of"), path));
    return status.st_size;
}

void syncData(int fd, const QString& path)
{
    // fdatasync flushes the file's data and the metadata needed to read it back, but not every
    // attribute.
    if (::fdatasync(fd) != 0)
        throw StoreError(systemError(QStringLiteral("Could not flush"), path));
}

void syncDirectory(const QString& directory)
{
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const UniqueFd fd = openFile(directory, O_RDONLY | O_DIRECTORY, QStringLiteral("Could not open the folder"));
    if (::fsync(fd.get()) != 0)
        throw StoreError(systemError(QStringLiteral("Could not flush the folder"), directory));
}

bool fileExists(const QString& path)
{
    struct stat status {};
    // True for any kind of entry, folders included; false on any stat failure, including missing
    // permission.
    return ::stat(nativePath(path).constData(), &status) == 0;
}

MappedFile::MappedFile(int fd, qint64 size, const QString& path) : size_(size)
{
    // mmap rejects a length of zero, so an empty file stays unmapped and bytes() returns an empty
    // view.
    if (size == 0)
        return;
    // Populated up front: one pass over the whole file follows, and faulting page by page costs more.
    address_ = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    // Resets address_ before throwing so the pointer never holds MAP_FAILED.
    if (address_ == MAP_FAILED) {
        address_ = nullptr;
        throw StoreError(systemError(QStringLiteral("Could not read"), path));
    }
    ::madvise(address_, size_t(size), MADV_SEQUENTIAL);
}

MappedFile::~MappedFile()
{
    if (address_)
        ::munmap(address_, size_t(size_));
}

}  // namespace velmora::store
