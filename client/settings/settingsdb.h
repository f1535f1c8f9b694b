#pragma once

#include "client/dialling/dialrules.h"

#include <QString>

#include <optional>

// The settings database "ZelphoConfig.rsd" in the application folder: a table
// Config whose row 1 may carry the least-cost-routing table in column "LCR".
namespace zelpho {

inline const QString kDatabaseFileName = QStringLiteral("ZelphoConfig.rsd");

inline const QString kCreateConfigTable = QStringLiteral(
    "Create Table Config (ID serial Primary Key,Orbel1 integer, Orbel2 Varchar, Port Varchar, "
    "OrbelLine Varchar, OhneAnmeldung booelan, User Varchar, Password Varchar, Prefix Varchar, "
    "Attribut Varchar, Anzahl Varchar, AKZ Varchar, Ortsvorwahl Varchar, AnlagenNr Varchar, "
    "Durchwahl Varchar, AKZgehend1 Varchar, AKZgehend2 Varchar, Sprache Varchar, "
    "PasswordConfig Varchar  ) ");
inline const QString kInsertSettingsRow =
    QStringLiteral("Insert Into Config (ID, Orbel1) Values ('1','localhost' )");
inline const QString kSelectSettingsRow = QStringLiteral("Select * From Config where ID ='1' ");

// Creates the database (and the file when missing), its table and row 1.
// Returns the message to show: "config added successfully." or the engine's
// error text; nothing when the file cannot be opened.
std::optional<QString> createSettingsDatabase(const QString& appDir);

// The dial-time read of column "LCR" of row 1. Opens the file read-only and
// never creates it.
LcrSource readLcrFromDatabase(const QString& appDir);

} // namespace zelpho
