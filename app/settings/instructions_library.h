#pragma once

#include <QCoroTask>
#include <QJSEngine>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora::app {

// Instructions saved under a name, to be picked for a conversation.
struct InstructionsPreset {
    QString name;
    QString instructions;

    friend bool operator==(const InstructionsPreset&, const InstructionsPreset&) = default;
};

// The instructions a new conversation starts with, and the library of presets, both kept in the
// preferences file. One for the process: the settings page edits it, the conversation pages pick
// from it, and the home controller gives new conversations the default.
class InstructionsLibrary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString defaultInstructions READ defaultInstructions WRITE setDefaultInstructions NOTIFY defaultInstructionsChanged)
    // [{"name", "instructions"}] in the order they were added.
    Q_PROPERTY(QVariantList presets READ presetList NOTIFY presetsChanged)
public:
    // Their names in the preferences: a text, and a JSON array of {"name", "instructions"}.
    static constexpr const char* defaultInstructionsKey = "velmora.defaultInstructions";
    static constexpr const char* instructionPresetsKey = "velmora.instructionPresets";

    static InstructionsLibrary& instance();
    static InstructionsLibrary* create(QQmlEngine*, QJSEngine*);

    const QString& defaultInstructions() const { return defaultInstructions_; }
    // Saved at once; blank instructions are none.
    void setDefaultInstructions(const QString& instructions);
    const QList<InstructionsPreset>& presets() const { return presets_; }
    QVariantList presetList() const;

    // Each saved at once. A preset needs a name; names are trimmed, and an index outside the
    // library changes nothing.
    Q_INVOKABLE bool addPreset(const QString& name, const QString& instructions);
    Q_INVOKABLE bool renamePreset(int index, const QString& name);
    Q_INVOKABLE bool editPreset(int index, const QString& instructions);
    Q_INVOKABLE bool removePreset(int index);

    // Reads what is saved; a library changed meanwhile keeps its changes.
    QCoro::Task<> load();
    // load(), without waiting.
    Q_INVOKABLE void reload();

    // The presets' saved form, a JSON array of {"name", "instructions"}, and back; entries that
    // are not that shape are left out.
    static QString presetsText(const QList<InstructionsPreset>& presets);
    static QList<InstructionsPreset> presetsFromText(const QString& text);

signals:
    void defaultInstructionsChanged();
    void presetsChanged();

private:
    InstructionsLibrary() = default;
    void savePresets();

    QString defaultInstructions_;
    QList<InstructionsPreset> presets_;
    bool changed_ = false;
};

}  // namespace velmora::app
