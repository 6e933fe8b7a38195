#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <utility>

class Database;
class SnapshotRows;

// What a Recordset's last refusal said; kept across its opens and closes.
struct RecordsetOutcome
{
    QString errorString;
    QString failedColumn;
    bool storeConflicted = false;
    // Why a read after the open failed (rows read a few at a time); empty while every read
    // succeeded. Kept until the next open, so that a caller that moved through the rows can
    // tell "no more rows" from "the rows could not be read".
    QString readError;
};

// A static snapshot of a query, with a current position, through which windows read and write
// tables. Rows are those read when it was opened, plus its own appends and less its own deletes;
// changes stored through another Recordset are not seen. Each row keeps its table row key, so
// store() and remove() touch exactly that row.
//
// Values come back typed: text as QString, days as QDate, numbers as double, integers as int;
// NULL as a null QVariant, distinct from every value (the empty text included).
//
// All member functions are to be called from the UI thread only.
class Recordset
{
public:
    enum class Fetch {
        All, // every value is read at open
        // Nothing but the highest row key is read at open: the rows are those with a key up
        // to it, in key order, read a few at a time around the current row; a row's values
        // are read once, when first used. Opening and moving cost the same on any table size.
        // A row deleted elsewhere before it was reached is not seen.
        Lazy,
    };

    explicit Recordset(Database &db);
    ~Recordset();

    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    // An updatable snapshot of the rows of `table` (a table of the schema) that match `where`,
    // a constant condition with `?` placeholders for `values` (never pasted into the text).
    bool openTable(const QString &table,
                   const QString &where = QString(),
                   const QVariantList &values = {},
                   Fetch fetch = Fetch::All);
    // A read-only snapshot of a constant query; its values come back as the database has them.
    bool openQuery(const QString &sql, const QVariantList &values = {});
    void close();

    bool isOpen() const { return mOpen; }
    QString errorString() const { return mOutcome.errorString; }
    // Empty unless a read since the open failed: then rows may have been skipped, shown as
    // NULLs or ended early, and the caller says so rather than show them as the table.
    QString readError() const { return mOutcome.readError; }
    // The column a refused store() stumbled on, or empty.
    QString failedColumn() const { return mOutcome.failedColumn; }

    QStringList columns() const;
    int count() const;

    // Position: before the first row (bof), on a row, or past the last row (eof). An empty
    // snapshot is both bof and eof.
    bool bof() const;
    bool eof() const;
    // On a row that has not been deleted.
    bool hasCurrent() const;
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();

    // Searches forward from the current row (itself included; from the first row when before
    // it) for the first row whose column equals `value` exactly, letter case and blanks
    // counting. A day matches a QDate or its "dd/mm/yyyy" text. Stops on it and returns true,
    // or ends past the last row and returns false.
    // A Lazy snapshot reads only the rows the database says may match, a few at a time.
    bool find(const QString &column, const QVariant &value);
    // The same for the first row where every column of `wanted` equals its value.
    bool find(const QList<std::pair<QString, QVariant>> &wanted);

    // The table row key of the current row: the same number for the same row in every
    // snapshot of the table; 0 for a new row not stored yet or when there is no current row.
    qint64 rowKey() const;

    // Values of the current row; a null QVariant when there is no current row.
    QVariant value(const QString &column) const;
    QVariant value(int column) const;

    // Changes the current row in the snapshot; store() writes it.
    void setValue(const QString &column, const QVariant &value);
    // Adds a row of NULLs after the last and makes it current; store() inserts it.
    void addNew();
    // Writes the current row's changes (or the new row). On refusal returns false with a
    // readable reason, writes nothing and keeps the changes pending. A change is refused when
    // the row was changed or deleted elsewhere since it was read (optimistic locking).
    bool store();
    // Deletes the current row from the table. The position stays on the deleted row until the
    // next move, which skips it; it no longer counts.
    bool remove();
    // Drops the current row's pending changes.
    void cancelUpdate();
    // Whether the last store() was refused because the row was changed or deleted elsewhere.
    bool storeConflicted() const { return mOutcome.storeConflicted; }
    // Reads the current row again from the table and drops its pending changes, so that it
    // shows, and compares against, what is stored now. False with the reason when it cannot be
    // read; a row deleted elsewhere leaves the snapshot too (hasCurrent() is then false).
    bool refresh();

private:
    Database &mDb;
    RecordsetOutcome mOutcome;
    // The rows in their eager or lazy form; an empty eager form while the snapshot is closed.
    std::unique_ptr<SnapshotRows> mRows;
    bool mOpen = false;
};
