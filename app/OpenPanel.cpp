#include "app/OpenPanel.h"

#include "app/MacFileDialog.h"

#include <QFile>

#include <optional>

QStringList OpenPanelPaths;
std::function<void(const QStringList &paths)> OpenPanelReceiver;

const char *const OpenFileDialog::ScriptedAnswerVariable = "NORQUIL_OPEN_PANEL_ANSWER";

namespace {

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
        // Files and folders of the Mac together, several at once, chosen with "Choose"; it
        // offers no way to make a folder.
        MacFileDialog panel(MacFileDialog::ChooseItems, QString());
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
