// Choosing trace rows on the wiping page: Start stays enabled exactly while a row of the shown
// tree is checked, however its check boxes change, and a click in the browser tree describes the
// clicked row.

#include "wiping/QWiping.h"

#include <QTreeWidgetItemIterator>

// Start is enabled exactly while a row of the shown trace tree is checked. Every change of a
// check box comes here, by a click, the keyboard or the page itself; a tree that is not shown
// leaves Start to its own mode, and so does a run, which shows Stop in Start's place.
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
    if (!tree || StartWipingButton->isHidden())
        return;
    StartWipingButton->setEnabled(AnyChecked(tree));
}

void QWiping::OnSelectingSystemTracesItems(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(item);
    Q_UNUSED(column);
    UpdateStartButton();
}

void QWiping::OnSelectingInstantMessaging(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(item);
    Q_UNUSED(column);
    UpdateStartButton();
}

void QWiping::OnSelectingRecentFileHistory(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(item);
    Q_UNUSED(column);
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
    UpdateStartButton();
}
