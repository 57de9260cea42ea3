#include "secret_text_accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace velmora::controls {

namespace {

using namespace Qt::StringLiterals;

// Qt Quick's text input is not public API: it is known by its class name and its properties.
bool isTextInput(const QObject* object)
{
    for (const QMetaObject* type = object ? object->metaObject() : nullptr; type; type = type->superClass()) {
        if (qstrcmp(type->className(), "QQuickTextInput") == 0)
            return true;
    }
    return false;
}

// Any echo mode but Normal shows something other than the text.
bool hidesText(const QObject* field)
{
    return isTextInput(field) && field->property("echoMode").toInt() != 0;
}

// The item's `Accessible` attached object: Qt Quick puts an item on the accessibility bus only
// when it has one.
QObject* accessibleAttached(const QObject* item)
{
    for (QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    }
    return nullptr;
}

QString maskOf(const QObject* field, qsizetype length)
{
    const QString character = field->property("passwordCharacter").toString();
    return QString(length, character.isEmpty() ? QChar(0x2022) : character.front());
}

// A hidden-text field as an assistive technology sees it: an editable password text whose text
// is what the field draws.
class SecretTextInterface : public QAccessibleObject, public QAccessibleTextInterface, public QAccessibleActionInterface {
public:
    explicit SecretTextInterface(QQuickItem* field) : QAccessibleObject(field) {}

    QQuickItem* field() const { return static_cast<QQuickItem*>(object()); }
    QString shown() const { return field()->property("displayText").toString(); }

    QWindow* window() const override { return field()->window(); }

    QRect rect() const override
    {
        QQuickWindow* window = field()->window();
        if (!window)
            return {};
        const QRectF scene = field()->mapRectToScene(QRectF(0, 0, field()->width(), field()->height()));
        return {window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
    }

    // The nearest ancestor on the bus; the window stands for its content item, as in Qt Quick.
    QAccessibleInterface* parent() const override
    {
        QQuickWindow* window = field()->window();
        for (QQuickItem* up = field()->parentItem(); up; up = up->parentItem()) {
            if (window && up == window->contentItem())
                return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up))
                return found;
        }
        return nullptr;
    }

    // The placeholder and the field's other parts are drawing, not content.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QAccessible::Role role() const override { return QAccessible::EditableText; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const bool readOnly = field()->property("readOnly").toBool();
        state.passwordEdit = true;
        state.editable = !readOnly;
        state.readOnly = readOnly;
        state.focusable = true;
        state.focused = field()->hasActiveFocus();
        state.disabled = !field()->isEnabled();
        state.invisible = !field()->isVisible();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        const QObject* attached = accessibleAttached(field());
        switch (kind) {
        case QAccessible::Name:
            return attached ? attached->property("name").toString() : QString();
        case QAccessible::Description:
            return attached ? attached->property("description").toString() : QString();
        case QAccessible::Value:
            return shown();
        default:
            return {};
        }
    }

    // Nothing outside the keyboard types into a secret.
    void setText(QAccessible::Text, const QString&) override {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // The text interface, over what is drawn.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && selectionCount() == 1) {
            *start = field()->property("selectionStart").toInt();
            *end = field()->property("selectionEnd").toInt();
        }
    }
    int selectionCount() const override
    {
        return field()->property("selectionStart").toInt() != field()->property("selectionEnd").toInt() ? 1 : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { QMetaObject::invokeMethod(field(), "deselect"); }
    void setSelection(int, int start, int end) override
    {
        QMetaObject::invokeMethod(field(), "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int cursorPosition() const override { return field()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override { field()->setProperty("cursorPosition", position); }
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int offset) const override
    {
        QRectF local;
        QMetaObject::invokeMethod(field(), "positionToRectangle", Q_RETURN_ARG(QRectF, local), Q_ARG(int, offset));
        QQuickWindow* window = field()->window();
        if (!window)
            return {};
        const QRectF scene = field()->mapRectToScene(local);
        return {window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        for (int offset = 0, count = characterCount(); offset < count; ++offset) {
            if (characterRect(offset).adjusted(0, 0, 1, 0).contains(point))
                return offset;
        }
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& name) override
    {
        if (name == setFocusAction())
            field()->forceActiveFocus(Qt::OtherFocusReason);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A field's echo mode is often bound, and bindings run after the field is shown and may already
// have been looked up: when it changes, the lookup is made afresh.
class EchoModeWatcher : public QObject {
    Q_OBJECT
public:
    static void watch(QObject* field)
    {
        if (field->findChild<EchoModeWatcher*>(QString(), Qt::FindDirectChildrenOnly))
            return;
        const QMetaObject* type = field->metaObject();
        const QMetaProperty echoMode = type->property(type->indexOfProperty("echoMode"));
        auto* watcher = new EchoModeWatcher(field);
        const QMetaMethod renew = watcher->metaObject()->method(watcher->metaObject()->indexOfSlot("renew()"));
        QObject::connect(field, echoMode.notifySignal(), watcher, renew);
    }

public slots:
    void renew()
    {
        QObject* field = parent();
        QAccessibleInterface* current = QAccessible::queryAccessibleInterface(field);
        if (current && (dynamic_cast<SecretTextInterface*>(current) != nullptr) != hidesText(field))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    }

private:
    explicit EchoModeWatcher(QObject* field) : QObject(field) {}
};

// Asked for each class of an object's from the most derived: Qt Quick answers only for its item
// base class, so a text input comes here first.
QAccessibleInterface* secretTextFactory(const QString& className, QObject* object)
{
    if (className != "QQuickTextInput"_L1 || !object)
        return nullptr;
    EchoModeWatcher::watch(object);
    if (!hidesText(object) || !accessibleAttached(object))
        return nullptr;
    return new SecretTextInterface(static_cast<QQuickItem*>(object));
}

// A text input tells of every change with the texts before and after: a hidden field's go out
// as their masks.
std::unique_ptr<QAccessibleEvent> maskedCopy(QAccessibleEvent* event)
{
    QObject* field = event->object();
    if (!field || !hidesText(field))
        return nullptr;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        return std::make_unique<QAccessibleTextInsertEvent>(field, inserted->changePosition(),
                                                            maskOf(field, inserted->textInserted().size()));
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        return std::make_unique<QAccessibleTextRemoveEvent>(field, removed->changePosition(),
                                                            maskOf(field, removed->textRemoved().size()));
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        return std::make_unique<QAccessibleTextUpdateEvent>(field, updated->changePosition(),
                                                            maskOf(field, updated->textRemoved().size()),
                                                            maskOf(field, updated->textInserted().size()));
    }
    default:
        return nullptr;
    }
}

QAccessible::UpdateHandler earlierHandler = nullptr;

void maskingUpdateHandler(QAccessibleEvent* event)
{
    const std::unique_ptr<QAccessibleEvent> masked = maskedCopy(event);
    QAccessibleEvent* passed = masked ? masked.get() : event;
    if (earlierHandler) {
        earlierHandler(passed);
        return;
    }
    // Without a handler the event goes to the platform's bridge; everything runs on the GUI thread.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(passed);
    QAccessible::installUpdateHandler(maskingUpdateHandler);
}

}  // namespace

void protectSecretTextAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(secretTextFactory);
        earlierHandler = QAccessible::installUpdateHandler(maskingUpdateHandler);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace velmora::controls

#include "secret_text_accessibility.moc"
