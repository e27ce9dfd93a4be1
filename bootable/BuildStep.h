#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One row of a bootable image's step list. A row is a progress step (it has a text) or a command
// step (it has a tool and arguments); either may be followed by a stop test. Arguments are
// templates over the terms of the build (BuildTerms): "<mp>/bin" is /bin under the mount point.
//
//   term          stands for
//   <image>       the image file
//   <name>        the volume name
//   <mp>          the mount point, /Volumes/ and the volume name
//   <proddb>      the .proddb.bundle folder of the program's bundle
//   <reserved>    the version's folder of reserved items inside it
//   <outer>       the outer application bundle; <outerName> its last component
struct BuildStep
{
    enum class Host { Any, PowerPC, Intel }; // a row that runs only on one kind of processor
    enum Kind { Progress, Command, Attach };

    Kind kind = Progress;
    QString text;            // progress text
    QStringList command;     // tool (Mac path or bare name) and argument templates
    bool stopTest = false;   // a stop test follows the row
    Host host = Host::Any;
    bool echo = false;       // the command line is written to standard output first, no line end
    bool translated = false; // the progress text passes through the translation function
};

using StepList = QList<BuildStep>;

// Readable rows for the tables: say("text", Stop), run({"ditto", ...}, Go), attach().
inline constexpr bool Stop = true;
inline constexpr bool Go = false;

inline BuildStep say(const char *text, bool stop = Go)
{
    BuildStep s;
    s.text = QString::fromUtf8(text);
    s.stopTest = stop;
    return s;
}

inline BuildStep run(QStringList command, bool stop)
{
    BuildStep s;
    s.kind = BuildStep::Command;
    s.command = std::move(command);
    s.stopTest = stop;
    return s;
}

// The attach phase: attach the image, capture the lines naming a mount point, read the mounted
// name back; its stop test is joined with the test of that name.
inline BuildStep attach(bool echo)
{
    BuildStep s = run({QStringLiteral("/usr/bin/hdiutil"), QStringLiteral("attach"), QStringLiteral("-owners"),
                       QStringLiteral("on"), QStringLiteral("<image>")},
                      Stop);
    s.kind = BuildStep::Attach;
    s.echo = echo;
    return s;
}

// `ditto -rsrc PATH <mp>PATH`: a system item copied to the same path on the image.
inline BuildStep same(const char *path, bool stop = Stop)
{
    const QString p = QString::fromUtf8(path);
    return run({QStringLiteral("ditto"), QStringLiteral("-rsrc"), p, QStringLiteral("<mp>") + p}, stop);
}

// `mkdir <mp>/PATH`: a folder created empty on the image.
inline BuildStep folder(const char *path, bool stop = Stop)
{
    return run({QStringLiteral("mkdir"), QStringLiteral("<mp>/") + QString::fromUtf8(path)}, stop);
}

// `cp OPTIONS FROM/a FROM/b ... <mp>FROM`: several items of one folder copied in one command.
inline BuildStep copyInto(QStringList options, const char *from, const QStringList &names, bool stop = Stop)
{
    const QString dir = QString::fromUtf8(from);
    QStringList command{QStringLiteral("cp")};
    command += options;
    for (const QString &name : names)
        command << dir + QLatin1Char('/') + name;
    command << QStringLiteral("<mp>") + dir;
    return run(command, stop);
}

// A progress step followed by its command, with or without a stop test between the two.
inline StepList announced(const QString &text, BuildStep command, bool testAfterText = Go)
{
    BuildStep progress;
    progress.text = text;
    progress.stopTest = testAfterText;
    return {progress, std::move(command)};
}

// "Copying item from PATH" and `ditto -rsrc PATH <mp>PATH`: a system item announced by its path.
inline StepList item(const char *path, bool stop = Stop)
{
    QString text = QString::fromUtf8(path);
    if (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return announced(QStringLiteral("Copying item from ") + text, same(path, stop));
}

inline BuildStep translated(BuildStep step)
{
    step.translated = true;
    return step;
}

inline BuildStep onHost(BuildStep step, BuildStep::Host host)
{
    step.host = host;
    return step;
}

inline BuildStep echoed(BuildStep step)
{
    step.echo = true;
    return step;
}

// The step lists of the four system versions.
const StepList &StepsFor104();
const StepList &StepsFor105();
const StepList &StepsFor106();
const StepList &StepsFor107();
