#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class Database;
namespace Schema {
struct Table;
}

// The rows of a table read a page at a time, in key order, with only the columns asked for:
// what a list reads as it scrolls. The rows are those with a key up to the highest key when it
// was opened, so a list keeps the rows it had at open however long it stays open. Values come
// back typed as a Recordset gives them (days as QDate, NULL as a null QVariant).
// All member functions are to be called from the UI thread only.
class RowPages
{
public:
    explicit RowPages(Database &db);

    // `columns` are columns of `table` (a table of the schema); `where` a constant condition
    // with `?` placeholders for `values`.
    bool open(const QString &table,
              const QStringList &columns,
              const QString &where = QString(),
              const QVariantList &values = {});
    void close();

    bool isOpen() const { return mTable != nullptr; }
    // Every row has been read.
    bool atEnd() const { return mAtEnd; }
    QString errorString() const { return mErrorString; }

    // Reads up to `count` rows after the last one read and appends them, each in the order of
    // the columns; false with the reason when the database cannot be read.
    bool readMore(int count, QList<QVariantList> *rows);

private:
    Database &mDb;
    const Schema::Table *mTable = nullptr;
    QList<int> mColumns; // indexes into the table's columns
    QString mWhere;
    QVariantList mValues;
    qint64 mMaxKey = 0;
    qint64 mLastKey = 0;
    bool mAtEnd = true;
    QString mErrorString;
};
