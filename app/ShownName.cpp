#include "app/ShownName.h"

namespace {

// The marks and embeddings that change the direction of the text after them: a name holding
// one could show the rest of its line, or of the next name, in another order than written.
bool isDirectionControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool needsEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
        || isDirectionControl(c) || QChar::isNonCharacter(c);
}

QString escaped(char32_t c)
{
    switch (c) {
    case '\n': return QStringLiteral("\\n");
    case '\r': return QStringLiteral("\\r");
    case '\t': return QStringLiteral("\\t");
    case '\v': return QStringLiteral("\\v");
    case '\f': return QStringLiteral("\\f");
    default: break;
    }
    const auto hex = [c](int digits) { return QString::number(uint(c), 16).toUpper().rightJustified(digits, QLatin1Char('0')); };
    if (c <= 0xFF)
        return QStringLiteral("\\x") + hex(2);
    if (c <= 0xFFFF)
        return QStringLiteral("\\u") + hex(4);
    return QStringLiteral("\\U") + hex(8);
}

} // namespace

QString ShownName(const QString &name)
{
    // Most names hold nothing to escape: they are handed back as they are, without a copy.
    qsizetype first = 0;
    for (; first < name.size(); ++first) {
        const QChar c = name.at(first);
        if (needsEscape(c.unicode()) || c.isSurrogate())
            break;
    }
    if (first == name.size())
        return name;

    QString shown = name.left(first);
    shown.reserve(name.size() + 16);
    for (qsizetype i = first; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, name.at(i + 1));
            if (needsEscape(code))
                shown += escaped(code);
            else
                shown.append(c).append(name.at(i + 1));
            ++i;
            continue;
        }
        if (needsEscape(c.unicode()))
            shown += escaped(c.unicode());
        else
            shown += c;
    }
    return shown;
}
