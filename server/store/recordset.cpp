#include "recordset.h"

#include "eagerrows.h"
#include "lazyrows.h"
#include "schema.h"

using namespace Qt::StringLiterals;

Recordset::Recordset(Database &db)
    : mDb(db)
    , mRows(std::make_unique<EagerRows>(db, nullptr, mOutcome))
{}

Recordset::~Recordset() = default;

bool Recordset::openTable(const QString &table,
                          const QString &where,
                          const QVariantList &values,
                          Fetch fetch)
{
    close();
    mOutcome.readError.clear();
    const Schema::Table *definition = Schema::table(table);
    if (!definition) {
        mOutcome.errorString = u"No table %1"_s.arg(table);
        return false;
    }
    std::unique_ptr<SnapshotRows> rows;
    bool ok = false;
    if (fetch == Fetch::Lazy) {
        auto lazy = std::make_unique<LazyRows>(mDb, definition, mOutcome);
        ok = lazy->open(where, values);
        rows = std::move(lazy);
    } else {
        auto eager = std::make_unique<EagerRows>(mDb, definition, mOutcome);
        ok = eager->openTable(where, values);
        rows = std::move(eager);
    }
    if (!ok)
        return false;
    mRows = std::move(rows);
    mOpen = true;
    return true;
}

bool Recordset::openQuery(const QString &sql, const QVariantList &values)
{
    close();
    mOutcome.readError.clear();
    auto rows = std::make_unique<EagerRows>(mDb, nullptr, mOutcome);
    if (!rows->openQuery(sql, values))
        return false;
    mRows = std::move(rows);
    mOpen = true;
    return true;
}

void Recordset::close()
{
    mOpen = false;
    mRows = std::make_unique<EagerRows>(mDb, nullptr, mOutcome);
}

QStringList Recordset::columns() const
{
    return mRows->columns();
}

int Recordset::count() const
{
    return mRows->count();
}

bool Recordset::bof() const
{
    return mRows->bof();
}

bool Recordset::eof() const
{
    return mRows->eof();
}

bool Recordset::hasCurrent() const
{
    return mRows->hasCurrent();
}

void Recordset::moveFirst()
{
    mRows->moveFirst();
}

void Recordset::moveLast()
{
    mRows->moveLast();
}

void Recordset::moveNext()
{
    mRows->moveNext();
}

void Recordset::movePrevious()
{
    mRows->movePrevious();
}

bool Recordset::find(const QString &column, const QVariant &wanted)
{
    return find({{column, wanted}});
}

bool Recordset::find(const QList<std::pair<QString, QVariant>> &wanted)
{
    std::vector<std::pair<int, QVariant>> columns;
    for (const auto &[column, value] : wanted) {
        const int index = mRows->columnIndex(column);
        if (index < 0)
            return false;
        columns.emplace_back(index, value);
    }
    if (columns.empty() || !mOpen)
        return false;
    return mRows->find(columns);
}

qint64 Recordset::rowKey() const
{
    return hasCurrent() ? mRows->rowKey() : 0;
}

QVariant Recordset::value(int column) const
{
    if (!hasCurrent() || column < 0 || column >= mRows->columns().size())
        return QVariant();
    return mRows->value(column);
}

QVariant Recordset::value(const QString &column) const
{
    return value(mRows->columnIndex(column));
}

void Recordset::setValue(const QString &column, const QVariant &value)
{
    const int index = mRows->columnIndex(column);
    if (!hasCurrent() || index < 0)
        return;
    mRows->setValue(index, value);
}

void Recordset::addNew()
{
    mRows->addNew();
}

void Recordset::cancelUpdate()
{
    mRows->cancelUpdate();
}

bool Recordset::store()
{
    mOutcome.failedColumn.clear();
    mOutcome.storeConflicted = false;
    if (!mRows->table()) {
        mOutcome.errorString = u"This result cannot be changed"_s;
        return false;
    }
    if (!hasCurrent()) {
        mOutcome.errorString = u"There is no current record"_s;
        return false;
    }
    return mRows->store();
}

bool Recordset::remove()
{
    if (!mRows->table()) {
        mOutcome.errorString = u"This result cannot be changed"_s;
        return false;
    }
    if (!hasCurrent()) {
        mOutcome.errorString = u"There is no current record"_s;
        return false;
    }
    return mRows->remove();
}

bool Recordset::refresh()
{
    if (!mRows->table() || !hasCurrent()) {
        mOutcome.errorString = u"There is no current record"_s;
        return false;
    }
    return mRows->refresh();
}
