/*
 * Serves the preferences channel from one QSettings object on the shared preferences file. getAll
 * re-syncs the settings and returns every key that starts with the prefix. setString and remove
 * check the key, change the settings and sync at once, so the answer can report whether the file
 * was written.
 */
#include "shared_preferences_plugin.h"

#include "plugin_arguments.h"
#include "preferences_file.h"

namespace velmora::plugins {

using engine::MethodCall;
using engine::MethodResult;

namespace {

// Entries are written as texts; one edited by hand may read back as a list or another kind.
Value toValue(const QVariant& stored)
{
    // The list check comes first, so a stored list reaches the caller as a list; a value that
    // converts to neither comes back as null.
    if (stored.typeId() == QMetaType::QStringList) {
        return stored.toStringList();
    }
    if (stored.canConvert<QString>()) {
        return stored.toString();
    }
    return {};
}

}  // namespace

void SharedPreferencesPlugin::registerWith(engine::PluginRegistrar* registrar)
{
    auto* plugin = new SharedPreferencesPlugin(registrar->messenger());
    engine::MethodChannel(kChannelName, registrar->messenger())
        .setMethodCallHandler([plugin](const MethodCall& call, MethodResult result) {
            plugin->handleMethodCall(call, std::move(result));
        });
}

SharedPreferencesPlugin::SharedPreferencesPlugin(QObject* parent)
    : QObject(parent)
    , settings_(QString::fromLatin1(kPreferencesOrganisation), QString::fromLatin1(kPreferencesApplication))
{
}

void SharedPreferencesPlugin::handleMethodCall(const MethodCall& call, MethodResult result)
{
    const QString& method = call.method;
    if (method == QLatin1String("getAll")) {
        const auto prefix = textArgument(call, u"prefix");
        if (!prefix) {
            answerBadArguments(result, QStringLiteral("prefix must be a text"));
            return;
        }
        settings_.sync();  // pick up what another process wrote
        ValueMap entries;
        for (const QString& key : settings_.allKeys()) {
            if (key.startsWith(*prefix)) {
                // Keys go out as stored, prefix included: prefix "app." keeps "app.theme" under
                // that full name.
                entries.insert(key, toValue(settings_.value(key)));
            }
        }
        result.success(std::move(entries));
        return;
    }
    if (method != QLatin1String("setString") && method != QLatin1String("remove")) {
        result.notImplemented();
        return;
    }
    const auto key = textArgument(call, u"key");
    // QSettings reads "/" as a group separator and "\" as one too; refuse keys it would rename.
    if (!key || key->isEmpty() || key->contains(u'\\') || key->startsWith(u'/') || key->endsWith(u'/')) {
        answerBadArguments(result, QStringLiteral("key must be a non-empty text without \"\\\" or an outer \"/\""));
        return;
    }
    if (method == QLatin1String("setString")) {
        const auto value = textArgument(call, u"value");
        if (!value) {
            answerBadArguments(result, QStringLiteral("value must be a text"));
            return;
        }
        settings_.setValue(*key, *value);
    } else {
        settings_.remove(*key);
    }
    // Syncing at once writes the change to disk, so status reports this write and not a later one.
    settings_.sync();
    // A failed write answers false instead of an error.
    result.success(settings_.status() == QSettings::NoError);
}

}  // namespace velmora::plugins
