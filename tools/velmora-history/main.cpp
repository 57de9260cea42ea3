/*
 * Parses the command line, builds the store cipher from the configured key and hands the single
 * command to HistoryTool, whose return value becomes the exit code. Usage mistakes exit with 2, a
 * key setting that does not decode to a key exits with 1, and the tool's commands exit with 0 or
 * 1. The key is checked before the arguments, so with a bad key every invocation that gets past
 * option parsing exits with 1, even a malformed one.
 */
#include "history_tool.h"

#include <velmora_config.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-history"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists, shows, verifies, exports and imports the conversations of a Velmora "
        "history store.\n\nCommands:\n"
        "  list            the keys of every conversation\n"
        "  show KEY        one conversation as JSON\n"
        "  verify          checks every frame; exits non-zero on damage\n"
        "  export [FILE]   every conversation as a JSON array (standard output without FILE);\n"
        "                  with --conversation KEY only that one, in the form of Velmora's\n"
        "                  \"Export as JSON\" (its messages as stored). An existing FILE is\n"
        "                  replaced only with --force; a symbolic link never\n"
        "  import FILE     writes the conversations of such an array into the store"));
    parser.addHelpOption();
    // --dir defaults to the app's data directory, so the tool works on the app's own store unless
    // given another folder.
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("The folder the store lies in (default: %1).")
                                           .arg(velmora::config::appDataDirectory()),
                                       QStringLiteral("DIR"), velmora::config::appDataDirectory());
    parser.addOption(dirOption);
    const QCommandLineOption conversationOption(QStringLiteral("conversation"),
                                                QStringLiteral("export: only the conversation with this key."),
                                                QStringLiteral("KEY"));
    parser.addOption(conversationOption);
    const QCommandLineOption forceOption(QStringLiteral("force"), QStringLiteral("export: replace an existing FILE."));
    parser.addOption(forceOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("list, show, verify, export or import"));
    // process() handles --help and unknown options itself and ends the program there.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = parser.positionalArguments();
    // value(0) is empty when no positional argument was given, which leads to the "no command
    // given" message.
    const QString command = arguments.value(0);
    // Usage errors exit with 2, kept apart from the tool's own failures, which exit with 1.
    auto usage = [&](const QString& message) {
        err << "velmora-history: " << message << " (see --help)" << Qt::endl;
        return 2;
    };

    const auto cipher = cipherFromSetting(QByteArray(velmora::config::historyStoreKey));
    if (!cipher) {
        err << "velmora-history: the store key setting is not 32 bytes of base64." << Qt::endl;
        return 1;
    }
    HistoryTool tool(parser.value(dirOption), *cipher, out, err);

    // Options that only export accepts are rejected before dispatch, so no other command runs with
    // them.
    if (parser.isSet(conversationOption) && command != QLatin1String("export"))
        return usage(QStringLiteral("--conversation goes with export only"));
    if (parser.isSet(forceOption) && command != QLatin1String("export"))
        return usage(QStringLiteral("--force goes with export only"));
    // Each command needs its exact count of positional arguments, the command included; any other
    // count falls through to "bad use".
    if (command == QLatin1String("list") && arguments.size() == 1)
        return tool.list();
    if (command == QLatin1String("show") && arguments.size() == 2)
        return tool.show(arguments[1]);
    if (command == QLatin1String("verify") && arguments.size() == 1)
        return tool.verify();
    // export takes no file or one file; with none, the JSON goes to standard output.
    if (command == QLatin1String("export") && arguments.size() <= 2)
        return tool.exportTo(arguments.size() == 2 ? std::optional(arguments[1]) : std::nullopt,
                             parser.isSet(conversationOption) ? std::optional(parser.value(conversationOption)) : std::nullopt,
                             parser.isSet(forceOption));
    if (command == QLatin1String("import") && arguments.size() == 2)
        return tool.importFrom(arguments[1]);
    return usage(command.isEmpty() ? QStringLiteral("no command given") : QStringLiteral("bad use of \"%1\"").arg(command));
}
