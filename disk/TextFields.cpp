/*
 * Copies text into fixed-size record fields and back, clearing the whole field first so that the
 * terminator and the unused tail are already zero.
 */
#include "disk/TextFields.h"

#include <cstring>

void SetText8(char *field, std::size_t width, const QByteArray &text)
{
    if (!field || width == 0)
        return;
    std::memset(field, 0, width);
    const std::size_t n = std::min<std::size_t>(width - 1, std::size_t(text.size()));
    std::memcpy(field, text.constData(), n);
}

int SetText16(char16_t *field, int units, const QString &text)
{
    if (!field || units <= 0)
        return 0;
    std::memset(field, 0, sizeof(char16_t) * std::size_t(units));
    int n = std::min<int>(units - 1, int(text.size()));
    // With 3 units and "a" plus an emoji, n starts at 2, at(1) is a high surrogate, and only "a"
    // is stored.
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate())
        --n;
    for (int i = 0; i < n; ++i)
        field[i] = text.at(i).unicode();
    return n;
}

QString Text16(const char16_t *field, int units)
{
    int n = 0;
    while (n < units && field[n] != 0)
        ++n;
    return QString::fromUtf16(field, n);
}
