#include "taborder.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLayout>
#include <QList>
#include <QStackedWidget>
#include <QWidget>

#include <algorithm>

namespace {

// One step on the way from the window down to a widget: a widget or a layout's item, with its
// place in the window.
struct Step
{
    const void *node;
    QRect place;
};

// The items of `layout`, from its own down to the one holding `target`.
bool pathTo(QLayout *layout, const QWidget *target, QList<QLayoutItem *> *path)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == target) {
            path->prepend(item);
            return true;
        }
        if (item->layout() && pathTo(item->layout(), target, path)) {
            path->prepend(item);
            return true;
        }
    }
    return false;
}

// The way from `window` down to `widget`, through the layouts too: fields in one column of a
// form belong together, before those of the column beside it.
QList<Step> chainOf(const QWidget *widget, const QWidget *window)
{
    QList<Step> chain;
    for (const QWidget *child = widget; child && child != window; child = child->parentWidget()) {
        QWidget *parent = child->parentWidget();
        if (!parent)
            break;
        QList<Step> here;
        if (QLayout *layout = parent->layout()) {
            QList<QLayoutItem *> items;
            if (pathTo(layout, child, &items)) {
                items.removeLast(); // the child's own item: the child stands for it
                for (QLayoutItem *item : std::as_const(items)) {
                    const QRect place = item->geometry();
                    here << Step{item, QRect(parent->mapTo(window, place.topLeft()), place.size())};
                }
            }
        }
        here << Step{child, QRect(child->mapTo(window, QPoint(0, 0)), child->size())};
        chain = here + chain;
    }
    return chain;
}

// Two siblings: the one above first, unless they share a row (their heights overlap by half
// the smaller one), then the one on the left.
bool siblingBefore(const QRect &ra, const QRect &rb)
{
    const int overlap = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top());
    if (overlap * 2 >= std::min(ra.height(), rb.height()))
        return ra.left() < rb.left();
    return ra.top() < rb.top();
}

// A widget Tab stops at, not a part of another one (a date picker's line, a list's editor).
bool isTabStop(const QWidget *widget, const QWidget *window)
{
    if (widget->isWindow())
        return false;
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox *>(up) || qobject_cast<const QComboBox *>(up)
            || qobject_cast<const QAbstractItemView *>(up))
            return false;
    }
    // These hand the keyboard on to a line of their own, and are one stop.
    if (qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget))
        return true;
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

} // namespace

bool readsBefore(const QWidget *a, const QWidget *b, const QWidget *window)
{
    const QList<Step> chainA = chainOf(a, window);
    const QList<Step> chainB = chainOf(b, window);
    const qsizetype shared = std::min(chainA.size(), chainB.size());
    for (qsizetype i = 0; i < shared; ++i) {
        if (chainA[i].node != chainB[i].node)
            return siblingBefore(chainA[i].place, chainB[i].place);
    }
    // One holds the other: the holder first.
    return chainA.size() < chainB.size();
}

void orderTabsByLayout(QWidget *window)
{
    // Pages not shown yet (another tab's) are laid out too, at the size of the page shown, so
    // that their fields have places.
    const QList<QStackedWidget *> stacks = window->findChildren<QStackedWidget *>();
    for (QStackedWidget *stack : stacks) {
        for (int i = 0; i < stack->count(); ++i) {
            if (stack->widget(i) != stack->currentWidget())
                stack->widget(i)->resize(stack->size());
        }
    }
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *widget : all) {
        if (QLayout *layout = widget->layout())
            layout->activate();
    }
    QList<QWidget *> stops;
    for (QWidget *widget : all) {
        if (isTabStop(widget, window))
            stops << widget;
    }
    // An insertion sort: stable, and sound with a row rule that is not strictly transitive.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget *moving = stops[i];
        qsizetype j = i;
        while (j > 0 && readsBefore(moving, stops[j - 1], window)) {
            stops[j] = stops[j - 1];
            --j;
        }
        stops[j] = moving;
    }
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}
