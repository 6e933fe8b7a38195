#pragma once

#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

class QInputDialog;
class QMessageBox;
class QWidget;

namespace seam {

enum class Icon { None, Information, Exclamation, Question };
enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Answer { Ok, Yes, No, Cancel };

// One message box: its text, title, icon and buttons.
struct Box
{
    QString text;
    QString title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    // Yes/No boxes: No is the default button, so that Enter answers No. For questions whose Yes
    // cannot be undone (a delete).
    bool defaultNo = false;
};

// A two-part message text: the parts joined by two carriage returns.
QString twoParts(const QString &first, const QString &second);

// A box opened without waiting that whoever opened it may still change or close.
class OpenBox
{
public:
    virtual ~OpenBox() = default;
    virtual bool isOpen() const = 0;
    virtual void setText(const QString &text) = 0;
    // Closes it from the code; its `done` does not run.
    virtual void close() = 0;
};

// Every message box, question and input box of both programs goes through a Dialogs, so that
// tests can replace it with one that records the boxes and answers from a script.
// All member functions are to be called from the UI thread only.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // Modal: returns the answer once the box is closed; other events run meanwhile.
    virtual Answer show(QWidget *parent, const Box &box) = 0;

    // Returns at once; `done` runs when the box has been closed. For handlers that must not
    // wait inside a nested event loop (one box per arriving connection, for instance).
    virtual void open(QWidget *parent, const Box &box, std::function<void(Answer)> done) = 0;

    // As open(), and the opener keeps a handle to change the text or close the box (a notice
    // that gathers, a box that goes by itself). The box does not take the keyboard from the
    // window: people go on typing there.
    virtual std::shared_ptr<OpenBox>
    openBox(QWidget *parent, const Box &box, std::function<void(Answer)> done) = 0;

    // Input box: the typed text, or nothing when cancelled.
    virtual std::optional<QString> input(QWidget *parent,
                                         const QString &prompt,
                                         const QString &title,
                                         const QString &text = QString())
        = 0;

    // File chooser for a file to write: the chosen path, or nothing when cancelled. It opens on
    // `suggestedPath`; `filter` names the kinds of file offered ("PDF files (*.pdf)"). It does
    // not ask before a file is replaced: the caller asks, through show().
    virtual std::optional<QString> saveFileName(QWidget *parent,
                                                const QString &title,
                                                const QString &suggestedPath,
                                                const QString &filter)
        = 0;

    void inform(QWidget *parent, const QString &text, const QString &title, Icon icon);
    bool
    askYesNo(QWidget *parent, const QString &text, const QString &title, Icon icon = Icon::None);
    // Yes, No or Cancel; closing the box (Esc, its close button) is Cancel.
    Answer askYesNoCancel(QWidget *parent,
                          const QString &text,
                          const QString &title,
                          Icon icon = Icon::Question);
    // A Yes/No question whose default answer is No: Enter does not confirm it.
    bool askYesDefaultNo(QWidget *parent,
                         const QString &text,
                         const QString &title,
                         Icon icon = Icon::None);

    // The box every window shows when the shared database connection is not open.
    void connectionFailed(QWidget *parent);
};

// The real boxes: QMessageBox, QInputDialog and QFileDialog.
class QtDialogs final : public Dialogs
{
public:
    // The message box every call above shows, made but not shown; the caller owns it.
    static QMessageBox *makeMessageBox(QWidget *parent, const Box &box);
    // The input box input() shows, made but not shown; the caller owns it.
    static QInputDialog *
    makeInputBox(QWidget *parent, const QString &prompt, const QString &title, const QString &text);
    // What a box's frame offers: a title and a close button, never minimise or maximise.
    static Qt::WindowFlags boxFlags();

    Answer show(QWidget *parent, const Box &box) override;
    void open(QWidget *parent, const Box &box, std::function<void(Answer)> done) override;
    std::shared_ptr<OpenBox>
    openBox(QWidget *parent, const Box &box, std::function<void(Answer)> done) override;
    std::optional<QString> input(QWidget *parent,
                                 const QString &prompt,
                                 const QString &title,
                                 const QString &text) override;
    std::optional<QString> saveFileName(QWidget *parent,
                                        const QString &title,
                                        const QString &suggestedPath,
                                        const QString &filter) override;
};

} // namespace seam
