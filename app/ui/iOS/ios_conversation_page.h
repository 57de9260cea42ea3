#pragma once

#include "conversation_page_state.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velmora::app {

// The state of the phone conversation page. Made when the route "/ios_conversation" is pushed:
// its conversation is the route argument when that is a phone conversation, otherwise a new one
// that is in no list and never stored.
class IOSConversationPageState : public ConversationPageState {
    Q_OBJECT
    QML_ELEMENT
    // The conversation's name while it has one, otherwise the title it was opened with.
    Q_PROPERTY(QString naviTitle READ naviTitle NOTIFY naviTitleChanged)
public:
    // From the navigator's current entry and the registered home controller.
    explicit IOSConversationPageState(QObject* parent = nullptr);
    IOSConversationPageState(const QVariant& routeArgument, const std::optional<QString>& routeTitle,
                             const QString& pageTitle, std::shared_ptr<CommonHomePageController> home,
                             QObject* parent = nullptr);
    ~IOSConversationPageState() override;

    QString naviTitle() const;

signals:
    void naviTitleChanged();

private:
    QString naviTitle_;
};

}  // namespace velmora::app
