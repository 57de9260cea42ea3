/*
 * Keeps one copy for the process of the default instructions and the preset list in memory, and
 * writes every change to the preferences store without waiting for the write to finish. The setter
 * and each preset edit update the fields, emit the matching signal, then hand a saveText task to
 * runDetached. The presets are stored as one JSON text built by presetsText and read back by
 * presetsFromText. load fills both from the store, but gives up once changed_ shows an edit came
 * first, so a slow read cannot overwrite newer edits.
 */
#include "instructions_library.h"

#include "debug_print.h"
#include "detached_task.h"
#include "preferences_store.h"

#include <value.h>

#include <QJSEngine>
#include <QVariantMap>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// An empty text removes the key rather than storing an empty string, so "none" is kept as absence;
// a failed write is only logged, and the value in memory stays as set.
QCoro::Task<> saveText(const char* platformName, QString text)
{
    PreferencesStore& store = PreferencesStore::instance();
    const QString key = PreferencesStore::keyOf(platformName);
    const bool written = text.isEmpty() ? co_await store.remove(key) : co_await store.setString(key, text);
    if (!written)
        debugPrint(QString::fromLatin1(platformName) + u" was not saved"_s);
}

// Whitespace alone counts as blank, e.g. "  \n" gives true.
bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

}  // namespace

InstructionsLibrary& InstructionsLibrary::instance()
{
    static InstructionsLibrary library;
    return library;
}

InstructionsLibrary* InstructionsLibrary::create(QQmlEngine*, QJSEngine*)
{
    // QML gets the static instance; C++ ownership keeps the JS engine's garbage collector from
    // deleting it.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void InstructionsLibrary::setDefaultInstructions(const QString& instructions)
{
    // Blank input becomes a null string, so "   " and "" compare equal and both remove the saved
    // key.
    const QString kept = blank(instructions) ? QString() : instructions;
    if (defaultInstructions_ == kept)
        return;
    defaultInstructions_ = kept;
    // Marks the library as edited, so a load still waiting on the store keeps this value.
    changed_ = true;
    emit defaultInstructionsChanged();
    runDetached(saveText(defaultInstructionsKey, kept), u"saving the default instructions"_s);
}

QVariantList InstructionsLibrary::presetList() const
{
    // Each preset becomes a map with "name" and "instructions", in list order, for QML.
    QVariantList list;
    for (const InstructionsPreset& preset : presets_)
        list.append(QVariantMap{{u"name"_s, preset.name}, {u"instructions"_s, preset.instructions}});
    return list;
}

bool InstructionsLibrary::addPreset(const QString& name, const QString& instructions)
{
    if (blank(name))
        return false;
    // Only the name is trimmed; the instructions are kept as given, and a name already used is
    // accepted again.
    presets_.append({name.trimmed(), instructions});
    savePresets();
    return true;
}

bool InstructionsLibrary::renamePreset(int index, const QString& name)
{
    if (index < 0 || index >= presets_.size() || blank(name))
        return false;
    presets_[index].name = name.trimmed();
    savePresets();
    return true;
}

bool InstructionsLibrary::editPreset(int index, const QString& instructions)
{
    if (index < 0 || index >= presets_.size())
        return false;
    // Empty instructions are accepted here, unlike an empty name.
    presets_[index].instructions = instructions;
    savePresets();
    return true;
}

bool InstructionsLibrary::removePreset(int index)
{
    if (index < 0 || index >= presets_.size())
        return false;
    presets_.removeAt(index);
    savePresets();
    return true;
}

void InstructionsLibrary::savePresets()
{
    // Every preset edit goes through here, so each one also protects itself from a later load.
    changed_ = true;
    emit presetsChanged();
    // An empty list is passed as empty text, which saveText turns into removing the key.
    runDetached(saveText(instructionPresetsKey, presets_.isEmpty() ? QString() : presetsText(presets_)),
                u"saving the instruction presets"_s);
}

QCoro::Task<> InstructionsLibrary::load()
{
    PreferencesStore& store = PreferencesStore::instance();
    co_await store.ensureLoaded();
    // Checked after the await, because an edit can arrive while the store is still loading.
    if (changed_)
        co_return;
    const Value* instructions = store.entry(PreferencesStore::keyOf(defaultInstructionsKey));
    const Value* presets = store.entry(PreferencesStore::keyOf(instructionPresetsKey));
    // A missing entry reads as none: no default instructions and no presets.
    defaultInstructions_ = instructions ? instructions->toText() : QString();
    presets_ = presets ? presetsFromText(presets->toText()) : QList<InstructionsPreset>();
    // Both signals are emitted even when nothing differed from what was in memory.
    emit defaultInstructionsChanged();
    emit presetsChanged();
}

void InstructionsLibrary::reload()
{
    // The caller does not wait; the task runs on its own under this label.
    runDetached(load(), u"reading the instructions library"_s);
}

QString InstructionsLibrary::presetsText(const QList<InstructionsPreset>& presets)
{
    ValueList list;
    for (const InstructionsPreset& preset : presets)
        list.push_back(ValueMap{{u"name"_s, preset.name}, {u"instructions"_s, preset.instructions}});
    return QString::fromUtf8(Value(std::move(list)).toJson());
}

QList<InstructionsPreset> InstructionsLibrary::presetsFromText(const QString& text)
{
    QList<InstructionsPreset> presets;
    const std::optional<Value> parsed = Value::fromJson(text.toUtf8());
    // Anything but a JSON array, including text that fails to parse, gives an empty list.
    const ValueList* list = parsed ? parsed->list() : nullptr;
    if (!list) {
        // Empty text means nothing was saved, so only unreadable non-empty text is reported.
        if (!text.isEmpty())
            debugPrint(u"the saved instruction presets could not be read"_s);
        return presets;
    }
    for (const Value& entry : *list) {
        const ValueMap* map = entry.map();
        // Entries that are not maps with two text fields are skipped:
        // [{"name":"a","instructions":"b"}, 5, {"name":1}] yields one preset, "a".
        if (!map || !(*map)[u"name"].isText() || !(*map)[u"instructions"].isText())
            continue;
        presets.append({(*map)[u"name"].toText(), (*map)[u"instructions"].toText()});
    }
    return presets;
}

}  // namespace velmora::app
