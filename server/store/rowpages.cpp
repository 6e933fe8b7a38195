#include "rowpages.h"

#include "database.h"
#include "schema.h"
#include "textforms.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

RowPages::RowPages(Database &db)
    : mDb(db)
{}

void RowPages::close()
{
    mTable = nullptr;
    mColumns.clear();
    mWhere.clear();
    mValues.clear();
    mMaxKey = 0;
    mLastKey = 0;
    mAtEnd = true;
}

bool RowPages::open(const QString &table,
                    const QStringList &columns,
                    const QString &where,
                    const QVariantList &values)
{
    close();
    const Schema::Table *found = Schema::table(table);
    if (!found) {
        mErrorString = u"No table %1"_s.arg(table);
        return false;
    }
    QList<int> indexes;
    for (const QString &column : columns) {
        const int index = found->indexOf(column);
        if (index < 0) {
            mErrorString = u"No column %1 in %2"_s.arg(column, table);
            return false;
        }
        indexes << index;
    }
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    const QString sql = u"SELECT max(row_key) FROM %1%2"_s.arg(
        found->name, where.isEmpty() ? QString() : u" WHERE "_s + where);
    QSqlQuery *query = mDb.statement(sql);
    if (!query) {
        mErrorString = mDb.errorString();
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i,
                         values[i].typeId() == QMetaType::QDate
                             ? QVariant(TextForms::storedDay(values[i].toDate()))
                             : values[i]);
    if (!query->exec()) {
        mErrorString = query->lastError().text();
        return false;
    }
    const qint64 maxKey = query->next() ? query->value(0).toLongLong() : 0;
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid()) {
        mErrorString = error.text();
        return false;
    }
    mTable = found;
    mColumns = indexes;
    mWhere = where;
    mValues = values;
    mMaxKey = maxKey;
    mAtEnd = maxKey == 0;
    return true;
}

bool RowPages::readMore(int count, QList<QVariantList> *rows)
{
    if (!mTable || mAtEnd || count <= 0)
        return mTable != nullptr;
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    QStringList names{u"row_key"_s};
    for (int index : std::as_const(mColumns))
        names << mTable->columns[index].name;
    // Constant text for each list (the count is part of it), so the statement is kept.
    const QString sql
        = u"SELECT %1 FROM %2 WHERE row_key > ? AND row_key <= ?%3 ORDER BY row_key LIMIT %4"_s
              .arg(names.join(u", "_s),
                   mTable->name,
                   mWhere.isEmpty() ? QString() : u" AND ("_s + mWhere + u")"_s)
              .arg(count);
    QSqlQuery *query = mDb.statement(sql);
    if (!query) {
        mErrorString = mDb.errorString();
        return false;
    }
    query->bindValue(0, mLastKey);
    query->bindValue(1, mMaxKey);
    for (int i = 0; i < mValues.size(); ++i)
        query->bindValue(2 + i,
                         mValues[i].typeId() == QMetaType::QDate
                             ? QVariant(TextForms::storedDay(mValues[i].toDate()))
                             : mValues[i]);
    if (!query->exec()) {
        mErrorString = query->lastError().text();
        return false;
    }
    int read = 0;
    while (query->next()) {
        mLastKey = query->value(0).toLongLong();
        QVariantList row;
        row.reserve(mColumns.size());
        for (int c = 0; c < mColumns.size(); ++c)
            row << Schema::fromStored(mTable->columns[mColumns[c]].kind, query->value(1 + c));
        rows->append(row);
        ++read;
    }
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid()) {
        mErrorString = error.text();
        return false;
    }
    if (read < count)
        mAtEnd = true;
    return true;
}
