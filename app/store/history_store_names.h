#pragma once

#include <QString>

namespace velmora::store {

// The conversation history's store and box, as the program, the tool and the benchmarks open it.
inline const QString historyCollectionName = QStringLiteral("VelmoraEncrypt");
inline const QString historyBoxName = QStringLiteral("history_list");

}  // namespace velmora::store
