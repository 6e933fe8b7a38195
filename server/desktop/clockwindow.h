#pragma once

#include "childwindow.h"
#include "store/recordset.h"

class PunchPanel;
class QPushButton;

// The punch clock at the server itself: an employee types the ID and presses Enter, and the
// punch is recorded as a terminal's would be. The employees are those read when the window
// opened; one added later is found after the window is opened again.
class Clock : public ChildWindow
{
    Q_OBJECT

public:
    explicit Clock(ServerState &state, QWidget *parent = nullptr);

    bool load() override;
    void activated() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUi();
    void connectSignals();
    void onIdEntered();

    PunchPanel *mPanel = nullptr;
    QPushButton *mClose = nullptr;
    Recordset mEmployees;
};
