#pragma once

#include <QDate>
#include <QString>

#include <optional>

class ServerState;
class QWidget;

// Where an export of the payroll windows goes and under what name. The chooser opens in the
// folder of the last export (the user's Documents folder the first time) on a name that carries
// the report and the period; a file that exists is replaced only once the user says so; a file
// written leaves its path in the status bar. Every export of these windows goes through one.
// All member functions are to be called from the UI thread only.
class ExportFile
{
public:
    ExportFile(ServerState &state, QWidget *parent);

    // "summary-2026-12-01-to-2026-12-15": the report's short name and the period.
    static QString baseName(const QString &report, const QDate &from, const QDate &to);

    // The folder the chooser opens in: that of the last export, kept between runs of the
    // program, or the Documents folder.
    static QString folder();

    // Asks for the file through the chooser, suggesting `fileName` in folder(). Nothing when
    // cancelled. A file that exists is named in a question first; No goes back to the chooser.
    std::optional<QString>
    choose(const QString &title, const QString &fileName, const QString &filter) const;

    // The file was written: its folder is the next export's, and the status bar names it.
    void written(const QString &path) const;

private:
    ServerState &mState;
    QWidget *mParent = nullptr;
};
