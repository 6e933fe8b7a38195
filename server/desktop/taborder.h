#pragma once

class QWidget;

// Sets the Tab order of `window`'s fields and buttons to their reading order on screen: top to
// bottom, and left to right along a row. Widgets side by side in one container (two frames next
// to each other) count as one row, so Tab finishes one frame before it goes on to the next.
// Call it once the window is laid out.
void orderTabsByLayout(QWidget *window);

// Whether `a` comes before `b` in that reading order; both lie inside `window`.
bool readsBefore(const QWidget *a, const QWidget *b, const QWidget *window);
