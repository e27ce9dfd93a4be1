#include "app/OpenPanel.h"

#include "platform/SystemRoot.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <optional>

QStringList OpenPanelPaths;
std::function<void(const QStringList &paths)> OpenPanelReceiver;

const char *const OpenFileDialog::ScriptedAnswerVariable = "NORQUIL_OPEN_PANEL_ANSWER";

namespace {

// The panel: files and folders of the machine, several at once, chosen with "Choose". It offers
// no way to make a folder.
class OpenPanel : public QDialog
{
public:
    OpenPanel()
    {
        const QString root = platform::systemRoot().isEmpty() ? QStringLiteral("/") : platform::systemRoot();
        model.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot); // hidden entries stay hidden
        model.setReadOnly(true);
        model.setRootPath(root);

        view.setModel(&model);
        view.setRootIndex(model.index(root));
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.header()->setSectionResizeMode(0, QHeaderView::Stretch);

        buttons.setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        choose = buttons.button(QDialogButtonBox::Ok);
        choose->setText(QStringLiteral("Choose"));
        choose->setEnabled(false);
        connect(&buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(&buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { choose->setEnabled(view.selectionModel()->hasSelection()); });

        auto *layout = new QVBoxLayout(this);
        layout->addWidget(&view);
        layout->addWidget(&buttons);
        resize(640, 420);
    }

    QStringList chosenPaths() const
    {
        const QModelIndexList rows = view.selectionModel()->selectedRows(0);
        QStringList paths;
        for (const QModelIndex &index : rows)
            paths << platform::macPath(model.filePath(index));
        return paths;
    }

    QFileSystemModel model;
    QTreeView view;
    QDialogButtonBox buttons;
    QPushButton *choose = nullptr;
};

// The answer scripted by a test, when one is: the paths, or nothing for a cancel.
std::optional<std::optional<QStringList>> scriptedAnswer()
{
    const QString answerFile = qEnvironmentVariable(OpenFileDialog::ScriptedAnswerVariable);
    if (answerFile.isEmpty())
        return std::nullopt;
    QFile file(answerFile);
    QStringList paths;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                paths << QString::fromUtf8(line);
        }
    }
    if (paths.isEmpty())
        return std::optional<QStringList>();
    return std::optional<QStringList>(paths);
}

} // namespace

void ShowOpenPanel()
{
    OpenFileDialog dialog;
    dialog.NewScan(nullptr);
}

void OpenFileDialog::NewScan(QObject *sender)
{
    Q_UNUSED(sender);
    std::optional<QStringList> answer;
    if (const auto scripted = scriptedAnswer()) {
        answer = *scripted;
    } else {
        OpenPanel panel;
        if (panel.exec() == QDialog::Accepted)
            answer = panel.chosenPaths();
    }
    // Only an OK answer replaces the list. The chosen names are not written to the system log:
    // file names stay out of it.
    if (answer)
        OpenPanelPaths = *answer;
    message1();
}

void OpenFileDialog::message1()
{
    if (OpenPanelPaths.isEmpty() || !OpenPanelReceiver)
        return;
    const QStringList copy = OpenPanelPaths;
    OpenPanelReceiver(copy);
}
