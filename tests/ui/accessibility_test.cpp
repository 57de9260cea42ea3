// What a screen reader gets of the screens, read over the real accessibility bus. Built once per
// layout: VELMORA_TEST_PHONE picks the phone's.
#include "app_harness.h"
#include "app_harness_environment.h"

#include <accessibility_reader.h>
#include <common_home_page_controller.h>
#include <ios_home_page.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

constexpr auto layout = testedLayout;

const QString storedKey = u"sk-stored-Secret-4711"_s;
const QString typedKey = u"Typed-0815"_s;

// A key field, how the user reaches it, and how a key comes into it other than by typing (the
// stored key, read when it opens).
struct KeyField {
    const char* name;
    std::function<void(AppHarness&)> open;
    QString objectName;
    std::function<void(AppHarness&, const QString&)> fill;
};

void PrintTo(const KeyField& field, std::ostream* out)
{
    *out << field.name;
}

class SecretKeyFields : public ::testing::TestWithParam<KeyField> {
protected:
    void SetUp() override { app.reset(); }
    void TearDown() override
    {
        QObject* settings = app.object(u"settingsDialog"_s);
        if (settings && settings->property("visible").toBool())
            app.key(Qt::Key_Escape);
        app.reset();
    }

    AppHarness& app = AppHarness::instance(layout);
};

// Whichever way the key came into the field, and however it is read (the tree's texts and names,
// or the notices of its changes), only the mask goes out.
TEST_P(SecretKeyFields, AScreenReaderGetsTheMaskNeverTheKey)
{
    const KeyField& field = GetParam();
    field.open(app);
    QQuickItem* input = nullptr;
    ASSERT_TRUE(EVENTUALLY((input = app.visibleItems(field.objectName).value(0)) != nullptr));

    AccessibilityReader::EventRecording recording;
    ASSERT_TRUE(recording.start());
    field.fill(app, storedKey);
    ASSERT_TRUE(EVENTUALLY(input->property("text").toString() == storedKey));
    if (layout == AppHarness::Layout::Phone)
        app.tap(input);
    else
        app.click(input);
    ASSERT_TRUE(EVENTUALLY(input->hasActiveFocus()));
    app.key(Qt::Key_End);
    app.typeText(typedKey);
    const QJsonArray events = recording.stop();
    const QString shown = input->property("text").toString();
    ASSERT_EQ(shown, storedKey + typedKey);

    const auto mask = [](qsizetype length) { return QString(length, QChar(0x2022)); };
    bool heardTheFill = false;
    for (const QJsonValue& value : events) {
        const QString data = value.toObject().value(u"data"_s).toString();
        EXPECT_FALSE(data.contains(u"Typed"_s) || data.contains(u"Secret"_s)) << data.toStdString();
        heardTheFill = heardTheFill || data == mask(storedKey.size());
    }
    EXPECT_TRUE(heardTheFill) << "no change notice gave the stored key's mask: "
                              << QJsonDocument(events).toJson().toStdString();

    qsizetype passwordFields = 0;
    for (const QJsonObject& node : AccessibilityReader::nodes(AccessibilityReader::tree())) {
        for (const char* part : {"text", "name", "description"}) {
            const QString said = node.value(QLatin1String(part)).toString();
            EXPECT_FALSE(said.contains(u"Typed"_s) || said.contains(u"Secret"_s))
                << node.value(u"role"_s).toString().toStdString() << " " << part << ": " << said.toStdString();
        }
        if (node.value(u"role"_s).toString() == u"password text"_s
            && node.value(u"states"_s).toArray().contains(u"focused"_s)) {
            ++passwordFields;
            EXPECT_EQ(node.value(u"text"_s).toString(), mask(shown.size()));
        }
    }
    EXPECT_EQ(passwordFields, 1);
}

void openKeyDialog(AppHarness& app)
{
    app.home().showCheckKeyDialog();
}

void openSettings(AppHarness& app)
{
    if (layout == AppHarness::Layout::Phone)
        app.phoneHomeState().openSettings();
    else
        app.key(Qt::Key_Comma, Qt::ControlModifier);
    // The key field takes input once the page has read what is saved (and, on the phone, has
    // slid in: taps before that land beside it).
    QQuickItem* pages = app.item(u"myApp"_s);
    ASSERT_TRUE(EVENTUALLY(!app.visibleItems(u"settingsKeyField"_s).isEmpty()
                           && app.visibleItems(u"settingsKeyField"_s).first()->isEnabled()
                           && !(pages && pages->property("busy").toBool())));
}

void fillKeyDialog(AppHarness& app, const QString& key)
{
    app.home().keyTextController.set(key);
}

void fillSettings(AppHarness& app, const QString& key)
{
    app.object(u"settingsPage"_s)->property("settings").value<QObject*>()->setProperty("keyText", key);
}

INSTANTIATE_TEST_SUITE_P(BothKeyFields, SecretKeyFields,
                         ::testing::Values(KeyField{"keyDialog", openKeyDialog, u"apiKeyField"_s, fillKeyDialog},
                                           KeyField{"settings", openSettings, u"settingsKeyField"_s, fillSettings}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
