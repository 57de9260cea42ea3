#include <diagnostics.h>
#include <stdout_capture.h>

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace Qt::StringLiterals;

// Run as a child: one plain line and one line of conversation text, then exit.
const bool kPrintsWhenAsked = [] {
    if (qEnvironmentVariableIsSet("DIAGNOSTICS_TEST_PRINT")) {
        velmora::debugPrint(QStringLiteral("plain line"));
        velmora::debugPrint(velmora::contentLog(), [] { return QStringLiteral("val is [\"secret conversation\"]"); });
        std::exit(0);
    }
    if (qEnvironmentVariableIsSet("DIAGNOSTICS_TEST_PARTS")) {
        // Another thread prints short lines all the while long ones go out in parts.
        std::atomic<bool> done = false;
        std::thread other([&done] {
            while (!done)
                velmora::debugPrint(QStringLiteral("other"));
        });
        for (int line = 0; line < 20; ++line) {
            velmora::DiagnosticLine parts;
            parts << u"keys: [";
            for (int key = 0; key < 2000; ++key)
                (key == 0 ? parts : parts << u", ") << QString::number(key);
            parts << u"]";
        }
        done = true;
        other.join();
        std::exit(0);
    }
    return true;
}();

QString longKeysLine()
{
    QStringList keys;
    for (int key = 0; key < 2000; ++key)
        keys.append(QString::number(key));
    return u"keys: ["_s + keys.join(u", "_s) + u"]"_s;
}

struct Output {
    QByteArray out;
    QByteArray err;
};

Output runChild(const QString& loggingRules, const QString& mode = QStringLiteral("DIAGNOSTICS_TEST_PRINT"))
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(mode, QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!loggingRules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    EXPECT_TRUE(child.waitForFinished(20000));
    return {child.readAllStandardOutput(), child.readAllStandardError()};
}

struct RuleCase {
    const char* name;
    const char* rules;
    QByteArray expected;
};

// Lines with conversation text stay out of the journal unless the user turns them on the Qt way.
TEST(Diagnostics, contentLinesOnlyWithTheLoggingRuleAndAllOnStandardOutput)
{
    ASSERT_TRUE(kPrintsWhenAsked);
    const RuleCase cases[] = {
        {"by default", "", "plain line\n"},
        {"content turned on", "velmora.content.debug=true", "plain line\nval is [\"secret conversation\"]\n"},
        {"everything off but content", "*.debug=false\nvelmora.content.debug=true",
         "plain line\nval is [\"secret conversation\"]\n"},
        {"content turned off again", "velmora.content.debug=true;velmora.content.debug=false", "plain line\n"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Output output = runChild(QString::fromLatin1(c.rules));
        EXPECT_EQ(output.out, c.expected);
        EXPECT_FALSE(output.err.contains("plain line")) << output.err.constData();
        EXPECT_FALSE(output.err.contains("secret")) << output.err.constData();
    }
}

// A line written in parts comes out whole, never broken into by another thread's lines.
TEST(Diagnostics, aLineWrittenInPartsComesOutWhole)
{
    const Output output = runChild({}, u"DIAGNOSTICS_TEST_PARTS"_s);
    const QByteArray whole = longKeysLine().toUtf8();
    int longLines = 0;
    for (const QByteArray& line : output.out.split('\n')) {
        if (line.isEmpty() || line == "other")
            continue;
        ASSERT_EQ(line, whole) << "a line was broken into";
        ++longLines;
    }
    EXPECT_EQ(longLines, 20);
}

// Each part is written as toUtf8() writes it: a character across two of the writer's chunks, and
// a lone half of one.
TEST(Diagnostics, aPartIsWrittenAsToUtf8WritesIt)
{
    const QString emoji = u"\U0001F600"_s;
    const QString parts[] = {
        QString(1023, u'a') + emoji + u"b"_s,
        u"cut "_s + emoji.first(1),
        emoji.sliced(1) + u" cut"_s,
    };
    for (const QString& part : parts) {
        SCOPED_TRACE(part.toStdString());
        velmora::testing::StdoutCapture written;
        velmora::DiagnosticLine() << part;
        EXPECT_EQ(written.text(), part.toUtf8() + '\n');
    }
}

}  // namespace
