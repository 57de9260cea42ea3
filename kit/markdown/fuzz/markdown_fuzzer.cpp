// Markdown text to the element tree and to the blocks and rich text the views show, with no
// custom builders and with the App's code builder.
#include "markdown_block_layout.h"
#include "markdown_html_writer.h"
#include "markdown_incremental_layout.h"
#include "markdown_parser.h"
#include "markdown_style_sheet.h"

#include <QGuiApplication>

#include <cstdlib>

using namespace velmora::markdown;

namespace {

// Walks the blocks without recursion limits of its own: the layout bounds the depth.
qsizetype countBlocks(const std::vector<MarkdownBlock>& blocks)
{
    qsizetype count = 0;
    for (const MarkdownBlock& block : blocks)
        count += 1 + countBlocks(block.children);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The style sheet asks the font database for the fixed-width family.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const MarkdownNode tree = parseMarkdown(text);
    if (tree.tag != QLatin1String("body"))
        std::abort();

    static const MarkdownStyleSheet style(QFont(), Qt::black, QColor(0x00, 0x66, 0xcc));
    for (const QSet<QString>& builders : {QSet<QString>{}, QSet<QString>{QStringLiteral("code")}}) {
        const std::vector<MarkdownBlock> blocks = layoutMarkdown(tree, builders, style);
        countBlocks(blocks);
    }
    MarkdownHtmlWriter(style).html(tree);
    tree.textContent();

    // The same text as it would stream in: in a few growing pieces, then whole.
    MarkdownIncrementalLayout incremental({QStringLiteral("code")}, style);
    for (qsizetype end = 0; end < text.size(); end += qMax<qsizetype>(1, text.size() / 7))
        incremental.grow(text.left(end));
    incremental.grow(text);
    incremental.complete(text);
    return 0;
}
