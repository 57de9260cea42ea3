#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora::app {

// The keyboard shortcuts in one table: the pages bind their keys from it and F1 lists it, so the
// two cannot drift apart.
class KeyboardShortcuts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // {keys, action} for each listed shortcut, in the texts of the running language.
    Q_PROPERTY(QVariantList list READ list NOTIFY listChanged)
public:
    enum Action {
        NewConversation,
        NextConversation,
        PreviousConversation,
        CopyReply,
        OpenSettings,
        RenameConversation,
        Find,
        ClearSearch,
        ShowShortcuts,
        StopReply,
        RegenerateReply,
        DeleteLastMessage,
        EditLastMessage,
    };
    Q_ENUM(Action)

    explicit KeyboardShortcuts(QObject* parent = nullptr);

    // An action's keys as a Shortcut's `sequences` takes them: a standard key as its number, so
    // that every key the platform gives it binds, any other as its text.
    Q_INVOKABLE QVariantList sequences(velmora::app::KeyboardShortcuts::Action action) const;
    // Whether a key event (its key and modifiers) is one of the action's keys: for the keys a field
    // takes only in some states, which a Shortcut cannot bind.
    Q_INVOKABLE bool matches(velmora::app::KeyboardShortcuts::Action action, int key, int modifiers) const;
    QVariantList list() const;

signals:
    void listChanged();
};

}  // namespace velmora::app
