#include "dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace seam {

QString twoParts(const QString &first, const QString &second)
{
    return first + u"\r\r"_s + second;
}

void Dialogs::inform(QWidget *parent, const QString &text, const QString &title, Icon icon)
{
    show(parent, Box{text, title, icon, Buttons::Ok});
}

bool Dialogs::askYesNo(QWidget *parent, const QString &text, const QString &title, Icon icon)
{
    return show(parent, Box{text, title, icon, Buttons::YesNo}) == Answer::Yes;
}

Answer
Dialogs::askYesNoCancel(QWidget *parent, const QString &text, const QString &title, Icon icon)
{
    return show(parent, Box{text, title, icon, Buttons::YesNoCancel});
}

bool Dialogs::askYesDefaultNo(QWidget *parent, const QString &text, const QString &title, Icon icon)
{
    Box box{text, title, icon, Buttons::YesNo};
    box.defaultNo = true;
    return show(parent, box) == Answer::Yes;
}

void Dialogs::connectionFailed(QWidget *parent)
{
    inform(parent, u"Could not open database ..."_s, u"Connection Failed"_s, Icon::Exclamation);
}

namespace {

// The width the whole title needs: the window manager draws it in its own bold font, beside the
// window's icon and its close button, and does not widen a box to fit it.
int titleRoom(const QWidget *box)
{
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle());
    return titleWidth + 4 * box->fontMetrics().height() + 48;
}

void fitTitle(QMessageBox *messageBox)
{
    if (auto *grid = qobject_cast<QGridLayout *>(messageBox->layout())) {
        grid->addItem(new QSpacerItem(titleRoom(messageBox), 0, QSizePolicy::Minimum),
                      grid->rowCount(),
                      0,
                      1,
                      grid->columnCount());
    }
}

QMessageBox *makeBox(QWidget *parent, const Box &box)
{
    auto *messageBox = new QMessageBox(parent);
    messageBox->setWindowFlags(QtDialogs::boxFlags());
    // A carriage return alone does not break a line on screen.
    QString text = box.text;
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    // Texts carry IDs and names from the database: never read as markup.
    messageBox->setTextFormat(Qt::PlainText);
    messageBox->setText(text);
    messageBox->setWindowTitle(box.title);
    messageBox->setObjectName(u"messageBox"_s);
    switch (box.icon) {
    case Icon::None:
        break;
    case Icon::Information:
        messageBox->setIcon(QMessageBox::Information);
        break;
    case Icon::Exclamation:
        messageBox->setIcon(QMessageBox::Warning);
        break;
    case Icon::Question:
        messageBox->setIcon(QMessageBox::Question);
        break;
    }
    if (box.buttons == Buttons::YesNo) {
        messageBox->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        messageBox->setDefaultButton(box.defaultNo ? QMessageBox::No : QMessageBox::Yes);
    } else if (box.buttons == Buttons::YesNoCancel) {
        messageBox->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        messageBox->setDefaultButton(QMessageBox::Yes);
        messageBox->setEscapeButton(QMessageBox::Cancel);
    } else {
        messageBox->setStandardButtons(QMessageBox::Ok);
    }
    fitTitle(messageBox);
    return messageBox;
}

Answer answerOf(int button)
{
    switch (button) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::Ok;
    }
}

} // namespace

QMessageBox *QtDialogs::makeMessageBox(QWidget *parent, const Box &box)
{
    return makeBox(parent, box);
}

Qt::WindowFlags QtDialogs::boxFlags()
{
    // A box is neither minimised nor maximised. Without CustomizeWindowHint a window manager
    // puts its usual buttons on a dialog whatever else is asked.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

Answer QtDialogs::show(QWidget *parent, const Box &box)
{
    QMessageBox *messageBox = makeBox(parent, box);
    const int button = messageBox->exec();
    delete messageBox;
    // A box closed without a button gives the answer that changes nothing.
    if (box.buttons == Buttons::YesNo && button != QMessageBox::Yes)
        return Answer::No;
    if (box.buttons == Buttons::YesNoCancel && button != QMessageBox::Yes
        && button != QMessageBox::No)
        return Answer::Cancel;
    return answerOf(button);
}

void QtDialogs::open(QWidget *parent, const Box &box, std::function<void(Answer)> done)
{
    QMessageBox *messageBox = makeBox(parent, box);
    messageBox->setAttribute(Qt::WA_DeleteOnClose);
    messageBox->setWindowModality(Qt::NonModal);
    QObject::connect(messageBox, &QMessageBox::finished, messageBox, [done](int button) {
        if (done)
            done(answerOf(button));
    });
    messageBox->show();
}

namespace {

class QtOpenBox final : public OpenBox
{
public:
    explicit QtOpenBox(QMessageBox *box)
        : mBox(box)
    {}
    ~QtOpenBox() override = default;

    bool isOpen() const override { return mBox && mBox->isVisible(); }
    void setText(const QString &text) override
    {
        if (!mBox)
            return;
        QString shown = text;
        shown.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
        mBox->setText(shown);
    }
    void close() override
    {
        if (!mBox)
            return;
        // Not through finished(): the opener's `done` is for a person's answer.
        QMessageBox *box = mBox;
        mBox.clear();
        QObject::disconnect(box, &QMessageBox::finished, nullptr, nullptr);
        box->close();
        box->deleteLater();
    }

private:
    QPointer<QMessageBox> mBox;
};

} // namespace

std::shared_ptr<OpenBox>
QtDialogs::openBox(QWidget *parent, const Box &box, std::function<void(Answer)> done)
{
    QMessageBox *messageBox = makeBox(parent, box);
    messageBox->setAttribute(Qt::WA_DeleteOnClose);
    messageBox->setAttribute(Qt::WA_ShowWithoutActivating);
    messageBox->setWindowModality(Qt::NonModal);
    QObject::connect(messageBox, &QMessageBox::finished, messageBox, [done](int button) {
        if (done)
            done(answerOf(button));
    });
    messageBox->show();
    return std::make_shared<QtOpenBox>(messageBox);
}

QInputDialog *QtDialogs::makeInputBox(QWidget *parent,
                                      const QString &prompt,
                                      const QString &title,
                                      const QString &text)
{
    auto *box = new QInputDialog(parent, boxFlags());
    box->setInputMode(QInputDialog::TextInput);
    box->setWindowTitle(title);
    box->setLabelText(prompt);
    box->setTextValue(text);
    // The box makes its layout only when first measured or shown, and that layout then sets the
    // box's minimum size: the title's room has to be part of the layout, not a minimum width.
    static_cast<void>(box->minimumSizeHint());
    QLayout *layout = box->layout();
    layout->addItem(new QSpacerItem(titleRoom(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
    // A fixed size, as a message box has: window managers that go by the size hints then offer
    // no maximise, and the frame has no resize handle.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return box;
}

std::optional<QString>
QtDialogs::input(QWidget *parent, const QString &prompt, const QString &title, const QString &text)
{
    const std::unique_ptr<QInputDialog> box(makeInputBox(parent, prompt, title, text));
    if (box->exec() != QDialog::Accepted)
        return std::nullopt;
    return box->textValue();
}

std::optional<QString> QtDialogs::saveFileName(QWidget *parent,
                                               const QString &title,
                                               const QString &suggestedPath,
                                               const QString &filter)
{
    // The caller asks before replacing (one question, in the same words everywhere).
    const QString path = QFileDialog::getSaveFileName(
        parent, title, suggestedPath, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace seam
