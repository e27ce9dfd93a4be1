#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <set>

// The duplicate test of a file list: whether a path names a listed path or lies inside one,
// compared a whole component at a time on the canonical text (as the walk reaches it), so that
// "/Users/alice/Desktop-secret.txt" is not inside "/Users/alice/D" and "/Users/alice/D/x.txt"
// is. The listed paths' canonical forms are kept sorted, so a test looks up each folder above
// the path instead of going through the list: adding n items takes n log n, not n squared.
//
// The index follows the list it was built from while it shares that list's data; any other
// change of the list (an item removed, the list cleared or assigned) ends the sharing, and the
// index is built again from the list at its next use.
class ChosenPathIndex
{
public:
    // Whether path repeats an entry of list.
    bool repeats(const QStringList &list, const QString &path);
    // Appends path to list, the index kept in step.
    void append(QStringList &list, const QString &path);
    // How often the index was built from a whole list: once per change of the list made other
    // than through append, however many tests follow it.
    int builds() const { return built; }

private:
    void follow(const QStringList &list);

    QStringList followed; // shares the list's data while the index is in step with it
    std::multiset<QByteArray> canonical;
    int built = 0;
};
