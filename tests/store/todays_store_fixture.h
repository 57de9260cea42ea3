#pragma once

#include <conversation_details.h>
#include <message.h>

#include <QList>
#include <QString>

// What the committed store in fixtures/todays-store holds: conversations with names, instructions,
// a reply's thinking and its token counts, written by this build's own code
// (todays_store_fixture_writer). An older build opens it knowing only the conversations' box.
namespace velmora::store::testing {

struct FixtureConversation {
    QString uuid;
    QList<Message> messages;
    app::ConversationDetails details;
};

inline QList<FixtureConversation> todaysStoreConversations()
{
    Message thoughtOut(QStringLiteral("assistant"), QStringLiteral("Three days are enough: **Alfama**, Belém, Sintra."));
    thoughtOut.setReasoning(QStringLiteral("The user wants a short plan.\nKeep it to three days."));
    thoughtOut.setUsage(TokenUsage{12, 34});
    Message counted(QStringLiteral("assistant"), QStringLiteral("Hello!"));
    counted.setUsage(TokenUsage{5, 2});
    return {
        {QStringLiteral("0b6f1d2e-8a4c-4e5f-9a1b-2c3d4e5f6a70"),
         {Message(QStringLiteral("user"), QStringLiteral("Plan a trip to Lisbon")), thoughtOut},
         {QStringLiteral("Trip to Lisbon"), QStringLiteral("Answer briefly, in plain words.")}},
        {QStringLiteral("1c7a2e3f-9b5d-4f6a-8b2c-3d4e5f6a7b81"),
         {Message(QStringLiteral("user"), QStringLiteral("hi")), counted},
         {QString(), QStringLiteral("You are a patient teacher.")}},
        {QStringLiteral("2d8b3f4a-ac6e-4a7b-9c3d-4e5f6a7b8c92"),
         {Message(QStringLiteral("user"), QStringLiteral("你好")),
          Message(QStringLiteral("assistant"), QStringLiteral("Incorrect API key provided."), MessageStatus::error)},
         {}},
        {QStringLiteral("3e9c4a5b-bd7f-4b8c-8d4e-5f6a7b8c9da3"), {}, {QStringLiteral("<b>Bold</b> name"), QString()}},
    };
}

}  // namespace velmora::store::testing
