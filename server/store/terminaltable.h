#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class Database;

// Replaces every row of the `Terminal` table with one row per address, in one write
// transaction: the table then lists exactly the terminals connected now. False with the reason
// in `errorString` when it failed; then the table is as it was.
bool replaceTerminals(Database &db, const QStringList &addresses, QString *errorString);

// The terminals with a journal of punches that this database has heard from (table
// journal_terminal), by their own ID: what each is called, the site of the server that heard
// from it last, and when. A terminal that is away may still hold punches that will arrive later.
// All functions are to be called from the thread that opened the database.
namespace JournalTerminals {

struct Contact
{
    QString terminalId;
    QString name;
    QString site;
    QDateTime lastContact;
};

// Records that `contact.terminalId` was heard from, with its name and site, replacing what was
// known of it. False with the reason (the table missing included: the database then needs
// "horaline-admin upgrade").
bool noteContact(Database &db, const Contact &contact, QString *errorString);
// Every terminal heard from, the one heard from longest ago first.
bool all(Database &db, std::vector<Contact> *contacts, QString *errorString);

} // namespace JournalTerminals
