#pragma once

#include <QString>

namespace velmora::store {

// The conversation history's store and box, as the program, the tool and the benchmarks open it.
inline const QString historyCollectionName = QStringLiteral("VelmoraEncrypt");
inline const QString historyBoxName = QStringLiteral("history_list");
// Names and instructions, by conversation key. Its files exist only once some conversation had
// such details, so a store that never used them stays as older builds made it.
inline const QString conversationDetailsBoxName = QStringLiteral("conversation_details");

}  // namespace velmora::store
