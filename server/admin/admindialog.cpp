#include "admindialog.h"

#include "desktop/icons.h"
#include "desktop/serverstate.h"
#include "seams/dialogs.h"
#include "store/recordset.h"

#include <QHBoxLayout>
#include <QPushButton>

using namespace Qt::StringLiterals;

QHBoxLayout *adminDialogButtons(QPushButton *accept, QPushButton *cancel)
{
    accept->setIcon(themedIcon(u"dialog-ok"_s));
    cancel->setIcon(themedIcon(u"dialog-cancel"_s));
    // Enter on a focused button presses it, as in a dialog.
    accept->setAutoDefault(true);
    cancel->setAutoDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    return buttons;
}

bool openAdminRow(ServerState &state, QWidget *window, Recordset &admin, const QString &title)
{
    if (!state.database().isOpen()) {
        state.dialogs().connectionFailed(window);
        return false;
    }
    if (!admin.openTable(u"admin"_s)) {
        state.dialogs().inform(
            window,
            seam::twoParts(u"The administrator password could not be read."_s, admin.errorString()),
            title,
            seam::Icon::Exclamation);
        return false;
    }
    return true;
}
