#pragma once

#include <QDateTime>
#include <QWidget>

class QAbstractButton;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTimer;

namespace seam {
class Clock;
}

// The punch-entry panel shared by the server's clock window and the terminal's window: a running
// clock (`Label1`), a picture (`Picture1`), the masked ID box (`Text1`) under its caption
// (`Label2`), and the frame (`Frame1`) showing the last employee's name (`Label5`) and action
// (`Label6`). The owning window adds its own buttons to the row at the bottom.
// All member functions are to be called from the UI thread only.
class PunchPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PunchPanel(const seam::Clock &clock, QWidget *parent = nullptr);

    // Text1: the ID being typed, one "*" shown for every character.
    QLineEdit *idBox() const { return mIdBox; }
    // The whole name last set; the label may show it cut short with "…", the whole of it in its
    // tool tip, so that a long name never widens the window.
    QString name() const;
    QString action() const;
    void setName(const QString &name);
    void setAction(const QString &action);

    // Puts a button at the right end of the bottom row.
    void addButton(QAbstractButton *button);

    // The clock's refresh interval. The label shows seconds; five refreshes a second keep it
    // from lagging visibly without spending the processor on it.
    static constexpr int RefreshMilliseconds = 200;

    // A time of day and a moment in the system's own formats (the time zone left out).
    static QString timeText(const QTime &time);
    static QString dateTimeText(const QDateTime &moment);

signals:
    // Enter was pressed in Text1.
    void idEntered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUi();
    void showName();
    void connectSignals();
    void onTimerTick();

    const seam::Clock &mClock;
    QLabel *mClockText = nullptr;
    QLabel *mPicture = nullptr;
    QLabel *mIdCaption = nullptr;
    QLineEdit *mIdBox = nullptr;
    QGroupBox *mLastPunch = nullptr;
    QLabel *mNameCaption = nullptr;
    QLabel *mActionCaption = nullptr;
    QLabel *mName = nullptr;
    QString mFullName;
    QLabel *mAction = nullptr;
    QHBoxLayout *mButtonRow = nullptr;
    QTimer *mTimer = nullptr;
};
