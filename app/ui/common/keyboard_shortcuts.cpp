/*
 * Keeps every shortcut in one static table of action, keys and text key. sequences hands an
 * action's keys to QML, matches tests a key event against them, and list builds the rows the help
 * shows from the same entries. listChanged follows the screen texts, so the listed names follow
 * the language.
 */
#include "keyboard_shortcuts.h"

#include "screen_texts.h"

#include <QKeySequence>
#include <QVariantMap>

#include <variant>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// A standard key (every binding the platform gives it) or a fixed sequence.
using Key = std::variant<QKeySequence::StandardKey, QString>;

// keys may hold several bindings, and all of them apply to the action.
struct Shortcut {
    KeyboardShortcuts::Action action;
    QList<Key> keys;
    QString text;  // its name in the text tables; none for one that F1 does not list
};

// In the order F1 lists them.
const QList<Shortcut>& table()
{
    // Built once, on the first call. Escape is bound both to clearing the search and to stopping a
    // reply, but only the first entry has a text, so the help lists Escape once.
    static const QList<Shortcut> shortcuts{
        {KeyboardShortcuts::NewConversation, {QKeySequence::New}, u"shortcutNew"_s},
        {KeyboardShortcuts::NextConversation, {QKeySequence::NextChild, u"Ctrl+PgDown"_s}, u"shortcutNext"_s},
        {KeyboardShortcuts::PreviousConversation, {QKeySequence::PreviousChild, u"Ctrl+PgUp"_s}, u"shortcutPrevious"_s},
        {KeyboardShortcuts::CopyReply, {u"Ctrl+Shift+C"_s}, u"shortcutCopyReply"_s},
        {KeyboardShortcuts::OpenSettings, {u"Ctrl+,"_s}, u"shortcutSettings"_s},
        {KeyboardShortcuts::RenameConversation, {u"F2"_s}, u"shortcutRename"_s},
        {KeyboardShortcuts::Find, {QKeySequence::Find}, u"shortcutFind"_s},
        {KeyboardShortcuts::ClearSearch, {u"Escape"_s}, u"shortcutClearSearch"_s},
        {KeyboardShortcuts::RegenerateReply, {u"Ctrl+R"_s}, u"shortcutRegenerate"_s},
        {KeyboardShortcuts::DeleteLastMessage, {u"Ctrl+Shift+Backspace"_s}, u"shortcutDeleteLast"_s},
        {KeyboardShortcuts::EditLastMessage, {u"Up"_s}, u"shortcutEditLast"_s},
        {KeyboardShortcuts::ShowShortcuts, {QKeySequence::HelpContents}, u"shortcutHelp"_s},
        {KeyboardShortcuts::StopReply, {u"Escape"_s}, {}},
    };
    return shortcuts;
}

}  // namespace

KeyboardShortcuts::KeyboardShortcuts(QObject* parent) : QObject(parent)
{
    connect(&ScreenTexts::instance(), &ScreenTexts::changed, this, &KeyboardShortcuts::listChanged);
}

QVariantList KeyboardShortcuts::sequences(Action action) const
{
    QVariantList sequences;
    // The whole table is scanned, so an action with several entries gets the keys of all of them.
    for (const Shortcut& shortcut : table()) {
        if (shortcut.action != action)
            continue;
        for (const Key& key : shortcut.keys) {
            if (const auto* standard = std::get_if<QKeySequence::StandardKey>(&key))
                sequences.append(int(*standard));
            else
                sequences.append(std::get<QString>(key));
        }
    }
    return sequences;
}

bool KeyboardShortcuts::matches(Action action, int key, int modifiers) const
{
    // Only these four modifiers are compared; flags such as the keypad's are dropped before
    // matching.
    constexpr Qt::KeyboardModifiers chosen = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const QKeySequence pressed(QKeyCombination(Qt::KeyboardModifiers(modifiers) & chosen, Qt::Key(key)));
    for (const QVariant& bound : sequences(action)) {
        // A number expands to every binding the platform gives that standard key, and a text is
        // parsed as one sequence. NextConversation therefore matches each NextChild binding and
        // also Ctrl+PgDown.
        const QList<QKeySequence> keys = bound.typeId() == QMetaType::Int
                                             ? QKeySequence::keyBindings(QKeySequence::StandardKey(bound.toInt()))
                                             : QList<QKeySequence>{QKeySequence(bound.toString())};
        // A single pressed key matches only a one-key sequence with exactly the same modifiers.
        if (keys.contains(pressed))
            return true;
    }
    return false;
}

QVariantList KeyboardShortcuts::list() const
{
    const ScreenTexts& texts = ScreenTexts::instance();
    QVariantList list;
    for (const Shortcut& shortcut : table()) {
        if (shortcut.text.isEmpty())
            continue;
        // A standard key shows the platform's first binding.
        QStringList keys;
        for (const Key& key : shortcut.keys) {
            // A standard key turns into its first platform binding, so the help shows one key for
            // it.
            const QKeySequence sequence = std::visit([](const auto& k) { return QKeySequence(k); }, key);
            keys.append(sequence.toString(QKeySequence::NativeText));
        }
        // When that binding equals a fixed sequence in the same entry, it is shown once.
        keys.removeDuplicates();
        // Entries without a text, such as stopping a reply, never reach this row.
        list.append(QVariantMap{{u"keys"_s, keys.join(u"  /  "_s)}, {u"action"_s, texts.text(shortcut.text)}});
    }
    return list;
}

}  // namespace velmora::app
