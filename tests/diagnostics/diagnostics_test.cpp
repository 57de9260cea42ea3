#include <diagnostics.h>

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Run as a child: one plain line and one line of conversation text, then exit.
const bool kPrintsWhenAsked = [] {
    if (qEnvironmentVariableIsSet("DIAGNOSTICS_TEST_PRINT")) {
        velmora::debugPrint(QStringLiteral("plain line"));
        velmora::debugPrint(velmora::contentLog(), [] { return QStringLiteral("val is [\"secret conversation\"]"); });
        std::exit(0);
    }
    return true;
}();

struct Output {
    QByteArray out;
    QByteArray err;
};

Output runChild(const QString& loggingRules)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DIAGNOSTICS_TEST_PRINT"), QStringLiteral("1"));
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

}  // namespace
