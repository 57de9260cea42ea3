#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QString>

namespace velmora::bench {

// The resident memory of a process in MB, from the kernel's own account; -1 when unreadable.
inline double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

inline double residentMegabytes()
{
    return residentMegabytes(QCoreApplication::applicationPid());
}

}  // namespace velmora::bench
