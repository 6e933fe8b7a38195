#pragma once

#include "recordset.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

class Database;
class QSqlQuery;
namespace Schema {
struct Table;
}

// The rows of an open Recordset, in one of its two forms (EagerRows, LazyRows), and what the
// forms share: the table and its columns, the conversion of values both ways, and the writes of
// one row with its change-log row. Recordset checks what holds for every form (a current row, a
// known column, a table that can be changed) before it hands a call on.
class SnapshotRows
{
public:
    // The rows of `table`, or of a query's result when `table` is nullptr (which cannot be
    // changed). Refusals are written to `outcome`, which the Recordset keeps.
    SnapshotRows(Database &db, const Schema::Table *table, RecordsetOutcome &outcome);
    virtual ~SnapshotRows();

    SnapshotRows(const SnapshotRows &) = delete;
    SnapshotRows &operator=(const SnapshotRows &) = delete;

    const Schema::Table *table() const { return mTable; }
    const QStringList &columns() const { return mColumns; }
    // The column's index, letter case ignored; -1 when there is none.
    int columnIndex(const QString &name) const { return mColumnIndex.value(name.toLower(), -1); }

    virtual int count() const = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    virtual bool hasCurrent() const = 0;
    virtual void moveFirst() = 0;
    virtual void moveLast() = 0;
    virtual void moveNext() = 0;
    virtual void movePrevious() = 0;
    // Recordset::find with the columns as indexes: at least one, each a column of the rows.
    virtual bool find(const std::vector<std::pair<int, QVariant>> &wanted) = 0;

    // On a current row; `column` is one of the rows' columns.
    virtual qint64 rowKey() const = 0;
    virtual QVariant value(int column) const = 0;
    virtual void setValue(int column, const QVariant &value) = 0;

    virtual void addNew() = 0;
    virtual void cancelUpdate() = 0;
    // On a current row of a table.
    virtual bool store() = 0;
    virtual bool remove() = 0;
    virtual bool refresh() = 0;

protected:
    // The key column of every table of the schema.
    static const QString KeyColumn;

    // A query's result names its columns once it has run.
    void setColumns(const QStringList &columns);

    // The kept statement for `sql` with `values` bound; nullptr with the reason in
    // `errorString`.
    static QSqlQuery *prepareAndBind(Database &db,
                                     const QString &sql,
                                     const QVariantList &values,
                                     QString *errorString);
    // Whether a row's value equals `wanted` as find() compares them.
    static bool matches(const QVariant &cell, const QVariant &wanted);

    QVariant fromStored(int column, const QVariant &stored) const;
    bool candidateCondition(int column,
                            const QVariant &wanted,
                            QString *condition,
                            QVariant *bound) const;
    // Writes `changes` to the row with `key` (0: inserts it and sets `key`); `read` is what
    // the snapshot read of the row, compared before an update, or nullptr.
    bool storeRow(const QHash<int, QVariant> &changes,
                  qint64 *key,
                  const QList<QVariant> *read,
                  QList<QVariant> *row);
    bool removeRow(qint64 key);
    // The row with `key` as stored now, for refresh(): its values, or `found` false when it is
    // gone. False with the reason when it cannot be read.
    bool readAgain(qint64 key, QList<QVariant> *values, bool *found);

    Database &mDb;
    const Schema::Table *mTable;
    QStringList mColumns;
    QString &mErrorString;
    QString &mReadError;
    QString &mFailedColumn;
    bool &mStoreConflicted;

private:
    bool convertForStore(int column, const QVariant &in, QVariant *out);
    // The row's values as the database holds them now, by column name; empty when it is gone.
    bool readStored(qint64 key, QVariantList *values);

    QHash<QString, int> mColumnIndex; // lower-case name -> index
};
