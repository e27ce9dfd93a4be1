// Choosing trace rows on the wiping page: Start stays enabled exactly while a row of the clicked
// tree is checked, and a click in the browser tree describes the clicked row.

#include "wiping/QWiping.h"

#include <QTreeWidgetItemIterator>

namespace {

int codeOf(const QTreeWidgetItem *row)
{
    return row->text(1).toInt(); // not a number: 0
}

} // namespace

void QWiping::UpdateStartButton()
{
    QTreeWidget *tree = nullptr;
    if (SystemTracesRadioButton->isChecked())
        tree = SystemTracesTreeWidget;
    else if (InternetActRadioButton->isChecked())
        tree = InternetActTreeWidget;
    else if (InstantMessagingRadioButton->isChecked())
        tree = InstantMessagingTreeWidget;
    else if (RecentFileHistoryRadioButton->isChecked())
        tree = RecentFileHistoryTreeWidget;
    if (!tree)
        return;
    if (AnyChecked(tree))
        StartWipingButton->setEnabled(true);
}

static void selectRow(QPushButton *start, QTreeWidgetItem *row)
{
    if (row->checkState(0) == Qt::Checked) {
        if (codeOf(row) != 0)
            start->setEnabled(true);
    } else {
        start->setEnabled(false);
    }
}

void QWiping::OnSelectingSystemTracesItems(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (item)
        selectRow(StartWipingButton, item);
    UpdateStartButton();
}

void QWiping::OnSelectingInstantMessaging(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (item)
        selectRow(StartWipingButton, item);
    UpdateStartButton();
}

void QWiping::OnSelectingRecentFileHistory(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (item)
        selectRow(StartWipingButton, item);
    UpdateStartButton();
}

void QWiping::OnSelectingBrowsersItems(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (!item) {
        UpdateStartButton();
        return;
    }
    static const struct
    {
        const char *text;
        const QString *description;
    } descriptions[] = {
        {"Cookies", &DescriptionCookies},           {"Internet Cache", &DescriptionCache},
        {"Download List", &DescriptionDownloadList}, {"Page History", &DescriptionPageHistory},
        {"Current Session", &DescriptionCurrentSession}, {"Current Tabs", &DescriptionCurrentTabs},
        {"Page Icon", &DescriptionPageIcons},       {"Bookmarks", &DescriptionBookmarks},
        {"Last Session", &DescriptionLastSession},  {"Web Browser(s)", &DescriptionInternet},
        {"Form Values", &DescriptionFormValues},    {"Download Cache", &DescriptionCache},
        {"Temporary Files", &DescriptionTemporaryFiles}, {"Favourites", &DescriptionBookmarks},
    };
    const QString *description = &DescriptionSelectFeature;
    for (const auto &d : descriptions) {
        if (item->text(0) == QLatin1String(d.text)) {
            description = d.description;
            break;
        }
    }
    DescriptionLabel->setText(*description);

    const int code = codeOf(item);
    const Qt::CheckState state = item->checkState(0);
    if (state == Qt::Checked && code != 0 && code <= 99)
        StartWipingButton->setEnabled(true);
    else if (state == Qt::Unchecked)
        StartWipingButton->setEnabled(false);
    if (state != Qt::Unchecked)
        StartWipingButton->setEnabled(true);
    else if (code != 0 && code <= 99)
        StartWipingButton->setEnabled(false);
    UpdateStartButton();
}
