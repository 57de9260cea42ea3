#pragma once

#include <QString>

#include <stdexcept>

namespace velmora::store {

// Every failure of the history store. what() is the exact text callers may show.
class StoreError : public std::runtime_error {
public:
    enum class Reason {
        Other,
        Locked,    // another process holds the box's lock
        Closed,    // the box has been closed
        WrongKey,  // no frame of a data file passes its checksum under this cipher
    };

    explicit StoreError(const QString& message, Reason reason = Reason::Other)
        : std::runtime_error(message.toStdString()), reason_(reason)
    {
    }

    Reason reason() const { return reason_; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Reason reason_;
};

}  // namespace velmora::store
