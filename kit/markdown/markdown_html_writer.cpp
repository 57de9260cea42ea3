/*
 * Turns a parsed Markdown tree into the HTML subset that Qt rich text renders, taking sizes and
 * colors from the style sheet. html() dispatches on a node's tag: code blocks, lists and tables
 * have their own writers, and every other element is wrapped by openTag and closeTag around its
 * recursively written children. Tables take two steps: tableCells packs the cell markup into a
 * compact string with separators, tableShape holds the per-column attributes, and tableHtml joins
 * the two later. Blocks marked continued lose their bottom gap, so the parts of a cut block sit
 * flush.
 */
#include "markdown_html_writer.h"

namespace velmora::markdown {

namespace {

QString colorName(const QColor& color)
{
    // HexRgb gives "#rrggbb" with no alpha, so a translucent style color is written fully opaque.
    return color.name(QColor::HexRgb);
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

bool isTrue(const MarkdownNode& node, const char* attribute)
{
    // Only the exact value "true" counts; any other value is false.
    return node.attribute(QLatin1String(attribute)) == QLatin1String("true");
}

bool isTaskItem(const MarkdownNode& item)
{
    // Only whether the attribute is present matters, so checked="false" still makes the item a
    // task item.
    return item.attributes.contains(QStringLiteral("checked"));
}

// Qt's list formats always count from 1 and have no check boxes, so such lists get their
// markers written as text.
bool needsWrittenMarkers(const MarkdownNode& list)
{
    // An ordered list whose start is not exactly "1" needs written markers, e.g. start "3".
    if (list.tag == QLatin1String("ol") && list.attribute(QStringLiteral("start")) != QLatin1String("1"))
        return true;
    // A single task item anywhere in the list switches the whole list to written markers.
    for (const MarkdownNode& item : list.children) {
        if (isTaskItem(item))
            return true;
    }
    return false;
}

// The last part of a cut block keeps the gap below; the parts before it join the next one.
bool isContinued(const MarkdownNode& node)
{
    return isTrue(node, "continued");
}

}  // namespace

int MarkdownHtmlWriter::bottomMargin(const MarkdownNode& node) const
{
    // Half the body pixel size, rounded down (7 for a 14 px body), and 0 for a part that the next
    // part continues.
    return isContinued(node) ? 0 : style_.bodyPixelSize() / 2;
}

QString MarkdownHtmlWriter::listMarker(const MarkdownNode& list, const MarkdownNode& item, qsizetype index)
{
    if (isTaskItem(item))
        return isTrue(item, "checked") ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
    if (list.tag == QLatin1String("ol"))
        return QStringLiteral("%1.").arg(list.attribute(QStringLiteral("start")).toLongLong() + index);
    return QStringLiteral("\u2022");
}

QString MarkdownHtmlWriter::children(const MarkdownNode& node, bool inTightItem) const
{
    QString out;
    for (const MarkdownNode& child : node.children)
        out += html(child, inTightItem);
    return out;
}

QString MarkdownHtmlWriter::openTag(const MarkdownNode& node, bool inTightItem) const
{
    const QString& tag = node.tag;
    // In a tight item, paragraphs get no <p>, so the item's lines stay packed; otherwise there is
    // no top margin and the block gap goes below.
    if (tag == QLatin1String("p"))
        return inTightItem ? QString() : QStringLiteral("<p style=\"margin-top:0px; margin-bottom:%1px\">")
                                             .arg(bottomMargin(node));
    // Matches any two-character tag made of 'h' and a digit. Size and color come from that tag's
    // text style; the margins are a half and a third of the body size, e.g. 7 and 4 for 14 px.
    if (tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1].isDigit()) {
        const MarkdownTextStyle text = style_.textStyle(tag);
        return QStringLiteral("<%1 style=\"margin-top:%2px; margin-bottom:%3px; font-size:%4px; font-weight:600; "
                              "color:%5\">")
            .arg(tag)
            .arg(style_.bodyPixelSize() / 2)
            .arg(style_.bodyPixelSize() / 3)
            .arg(text.font.pixelSize())
            .arg(colorName(text.color));
    }
    if (tag == QLatin1String("em"))
        return QStringLiteral("<i>");
    if (tag == QLatin1String("strong"))
        return QStringLiteral("<b>");
    if (tag == QLatin1String("del"))
        return QStringLiteral("<s>");
    // The href is escaped, so a quote in it cannot end the attribute.
    if (tag == QLatin1String("a"))
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">")
            .arg(escaped(node.attribute(QStringLiteral("href"))), colorName(style_.linkColor()));
    if (tag == QLatin1String("code"))
        return QStringLiteral("<code style=\"font-family:'%1'; font-size:%2px; color:%3; background-color:%4\">")
            .arg(escaped(style_.codeFontFamily()))
            .arg(style_.codePixelSize())
            .arg(colorName(style_.codeTextColor()), colorName(style_.codeBackground()));
    // Drawn as a two-cell table: a 3 px cell filled with the rule color forms the bar, then the
    // quoted content follows, indented by half the body size, in muted text. closeTag closes both.
    if (tag == QLatin1String("blockquote"))
        return QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-bottom:%1px\">"
                              "<tr><td width=\"3\" bgcolor=\"%2\"></td><td style=\"padding-left:%3px; color:%4\">")
            .arg(bottomMargin(node))
            .arg(colorName(style_.ruleColor()))
            .arg(style_.bodyPixelSize() / 2)
            .arg(colorName(style_.mutedTextColor()));
    // Any other tag writes no markup of its own, so its children appear inline.
    return QString();
}

QString MarkdownHtmlWriter::closeTag(const MarkdownNode& node, bool inTightItem) const
{
    // Each branch here must mirror openTag, or the nesting of the rich text breaks.
    const QString& tag = node.tag;
    if (tag == QLatin1String("p"))
        return inTightItem ? QString() : QStringLiteral("</p>");
    if (tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1].isDigit())
        return QStringLiteral("</%1>").arg(tag);
    if (tag == QLatin1String("em"))
        return QStringLiteral("</i>");
    if (tag == QLatin1String("strong"))
        return QStringLiteral("</b>");
    if (tag == QLatin1String("del"))
        return QStringLiteral("</s>");
    if (tag == QLatin1String("a"))
        return QStringLiteral("</a>");
    if (tag == QLatin1String("code"))
        return QStringLiteral("</code>");
    if (tag == QLatin1String("blockquote"))
        return QStringLiteral("</td></tr></table>");
    return QString();
}

QString MarkdownHtmlWriter::html(const MarkdownNode& node, bool inTightItem) const
{
    // Text nodes are escaped, so reply text is never read as tags.
    if (node.isText())
        return escaped(node.text);
    const QString& tag = node.tag;
    if (tag == QLatin1String("br"))
        return QStringLiteral("<br/>");
    if (tag == QLatin1String("hr"))
        return QStringLiteral("<hr/>");
    if (tag == QLatin1String("img"))
        return QStringLiteral("<i>%1</i>").arg(escaped(node.attribute(QStringLiteral("alt"))));
    if (tag == QLatin1String("pre"))
        return codeBlock(node);
    if (tag == QLatin1String("ul") || tag == QLatin1String("ol"))
        return list(node);
    if (tag == QLatin1String("table"))
        return table(node);
    // Every element without its own writer ends here: its children are written between its own
    // open and close markup.
    return openTag(node, inTightItem) + children(node, inTightItem) + closeTag(node, inTightItem);
}

QString MarkdownHtmlWriter::list(const MarkdownNode& node) const
{
    // The list's tight flag, not the item's, decides whether the item paragraphs drop their <p>
    // wrappers.
    const bool tight = isTrue(node, "tight");
    if (needsWrittenMarkers(node)) {
        // A two-column table keeps the hanging indent a real list would have.
        QString out = QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" "
                                     "style=\"margin-bottom:%1px\">")
                          .arg(bottomMargin(node));
        for (qsizetype i = 0; i < node.children.size(); ++i) {
            const MarkdownNode& item = node.children[i];
            // Marker column: right-aligned after a left indent of one body size, with a third of
            // that size before the content, which gives a hanging indent.
            out += QStringLiteral("<tr><td align=\"right\" valign=\"top\" style=\"padding-left:%1px; "
                                  "padding-right:%2px\">%3</td><td valign=\"top\">%4</td></tr>")
                       .arg(style_.bodyPixelSize())
                       .arg(style_.bodyPixelSize() / 3)
                       .arg(listMarker(node, item, i), children(item, tight));
        }
        return out + QStringLiteral("</table>");
    }
    // Otherwise Qt's own numbering and bullets are used.
    const bool ordered = node.tag == QLatin1String("ol");
    QString out = QStringLiteral("<%1 style=\"margin-top:0px; margin-bottom:%2px\">")
                      .arg(ordered ? QStringLiteral("ol") : QStringLiteral("ul"))
                      .arg(bottomMargin(node));
    for (const MarkdownNode& item : node.children)
        out += QStringLiteral("<li>") + children(item, tight) + QStringLiteral("</li>");
    return out + (ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>"));
}

QString MarkdownHtmlWriter::codeBlock(const MarkdownNode& pre) const
{
    // The block's whole content is written through textContent and escaped, so inline markup
    // inside a code block is never interpreted. The full-width table with padding 8 supplies the
    // framed background.
    return QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"8\" bgcolor=\"%1\" "
                          "style=\"margin-bottom:%2px\"><tr><td><pre style=\"margin:0px; font-family:'%3'; "
                          "font-size:%4px; color:%5\">%6</pre></td></tr></table>")
        .arg(colorName(style_.codeBackground()))
        .arg(bottomMargin(pre))
        .arg(escaped(style_.codeFontFamily()))
        .arg(style_.codePixelSize())
        .arg(colorName(style_.codeTextColor()), escaped(pre.textContent()));
}

namespace {

constexpr QChar cellEnd(0x1f);
constexpr QChar rowEnd(0x1e);

}  // namespace

QString MarkdownHtmlWriter::tableCells(const MarkdownNode& table) const
{
    QString out;
    // Sections (thead, tbody) are flattened here; tableHtml recovers the header split from its
    // header flag.
    for (const MarkdownNode& section : table.children) {
        for (const MarkdownNode& row : section.children) {
            for (const MarkdownNode& cell : row.children) {
                QString content = children(cell);
                // The ends are the only such characters: any in the text is drawn as the space it looks like.
                content.replace(cellEnd, QLatin1Char(' ')).replace(rowEnd, QLatin1Char(' '));
                out += content + cellEnd;
            }
            // The row's last cellEnd becomes rowEnd, e.g. cells "a" and "b" give a, cellEnd, b,
            // rowEnd. A row with no cells still gets a rowEnd, so the row is kept.
            if (out.endsWith(cellEnd))
                out.back() = rowEnd;
            else
                out += rowEnd;
        }
    }
    return out;
}

MarkdownTableShape MarkdownHtmlWriter::tableShape(const MarkdownNode& table) const
{
    // A table cut into parts gives every part the same column widths, so the parts line up.
    const QStringList widths = table.attribute(QStringLiteral("widths")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString open = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"%3 "
                                        "style=\"border-collapse:collapse; border-color:%1; margin-bottom:%2px\">")
                             .arg(colorName(style_.ruleColor()))
                             .arg(QStringLiteral("%1"))
                             .arg(widths.isEmpty() ? QString() : QStringLiteral(" width=\"100%\""));
    MarkdownTableShape shape;
    shape.open = open.arg(style_.bodyPixelSize() / 2);
    shape.openContinued = open.arg(0);
    // The column count is that of the widest row, and at least the number of widths.
    qsizetype columns = widths.size();
    for (const MarkdownNode& section : table.children) {
        for (const MarkdownNode& row : section.children)
            columns = qMax(columns, row.children.size());
    }
    // Alignment comes from the first row of the first section, which is the header row when there
    // is one; the align of cells in later rows is not read.
    const MarkdownNode* first = nullptr;
    if (!table.children.isEmpty() && !table.children.first().children.isEmpty())
        first = &table.children.first().children.first();
    for (qsizetype i = 0; i < columns; ++i) {
        const QString align = first && i < first->children.size() ? first->children[i].attribute(QStringLiteral("align"))
                                                                  : QString();
        // A missing align defaults to left, so every cell states one.
        const QString cell = QStringLiteral(" align=\"%1\"").arg(align.isEmpty() ? QStringLiteral("left") : align);
        shape.laterRows << cell;
        // Widths go only on the first row's cells, e.g. ` align="left" width="30%"`; later rows
        // get the alignment alone.
        shape.firstRow << (i < widths.size() ? cell + QStringLiteral(" width=\"%1%\"").arg(widths[i]) : cell);
    }
    return shape;
}

QString MarkdownHtmlWriter::tableHtml(const MarkdownTableShape& shape, const QString& cells, bool header, bool continued)
{
    // Walks the compact cells once. Each separator emits one cell made of the text since the
    // previous separator. With header, the first row goes in thead with th cells and the rest goes
    // in tbody with td cells. E.g. A, cellEnd, B, rowEnd, 1, cellEnd, 2, rowEnd gives a header row
    // A|B and a body row 1|2.
    QString out = continued ? shape.openContinued : shape.open;
    out.reserve(out.size() + cells.size() * 2 + 32);
    bool inHeader = header;
    bool firstRow = true;
    out += inHeader ? QStringLiteral("<thead>") : QStringLiteral("<tbody>");
    qsizetype column = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QChar c = cells.at(i);
        if (c != cellEnd && c != rowEnd)
            continue;
        if (column == 0)
            out += QStringLiteral("<tr>");
        const QStringList& attributes = firstRow ? shape.firstRow : shape.laterRows;
        const QLatin1String tag = inHeader ? QLatin1String("th") : QLatin1String("td");
        // A row with more cells than the shape has columns falls back to a left-aligned cell.
        out += QLatin1Char('<') + tag
               + (column < attributes.size() ? attributes[column] : QStringLiteral(" align=\"left\""))
               + QLatin1Char('>');
        // The view appends the cell's text without making a substring copy first.
        out += QStringView(cells).mid(start, i - start);
        out += QLatin1String("</") + tag + QLatin1Char('>');
        start = i + 1;
        ++column;
        if (c == rowEnd) {
            out += QStringLiteral("</tr>");
            column = 0;
            firstRow = false;
            // After the first row, a header closes its thead and opens tbody; without a header,
            // tbody was already opened at the start.
            if (inHeader) {
                out += QStringLiteral("</thead><tbody>");
                inHeader = false;
            }
        }
    }
    // Text after the last separator is not written; tableCells always ends the string with a
    // rowEnd.
    return out + QStringLiteral("</tbody></table>");
}

QString MarkdownHtmlWriter::table(const MarkdownNode& node) const
{
    // The table has a header row only when its first section is a thead.
    const bool header = !node.children.isEmpty() && node.children.first().tag == QLatin1String("thead");
    return tableHtml(tableShape(node), tableCells(node), header, isContinued(node));
}

}  // namespace velmora::markdown
