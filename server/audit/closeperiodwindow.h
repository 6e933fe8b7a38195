#pragma once

#include "desktop/childwindow.h"

#include <QDate>

class QDateEdit;
class QLabel;
class QPushButton;

// Closes every day up to a chosen day, so that no time record of those days can be added,
// changed or deleted any more, or opens them all again. Both are written to the change log.
// All member functions are to be called from the UI thread only.
class ClosePeriod : public ChildWindow
{
    Q_OBJECT

public:
    explicit ClosePeriod(ServerState &state, QWidget *parent = nullptr);

    bool load() override;

private:
    void setupUi();
    void onCloseThroughClicked();
    void onReopenClicked();
    void onCloseClicked();
    // Shows the day closed now; false when it cannot be read (the box has been shown).
    bool showState();
    // The paragraph that names the terminals with a journal not heard from since before `day`
    // ended; empty when there are none.
    QString unheardTerminals(const QDate &day);

    QLabel *mClosedThrough = nullptr;
    QDateEdit *mThrough = nullptr;
    QPushButton *mCloseThrough = nullptr;
    QPushButton *mReopen = nullptr;
    QPushButton *mClose = nullptr;
};
