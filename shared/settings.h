#pragma once

#include <QString>

namespace zelpho {

// The client's settings record. The members keep the names the settings have
// always had, so the file layout, the dialog and the dialling rules can be read
// side by side. Member initialisers are the values before any file is read.
struct Settings
{
    // Stored in the settings file, in file-line order.
    QString pub_User;                      // 1
    QString pub_password;                  // 2 (Base64 in the file)
    QString pub_Port;                      // 3
    QString pub_Orbel1;                    // 4
    QString pub_Orbel2;                    // 5
    QString pub_OrbelLine;                 // 6
    QString pub_AnonymLogin;               // 7 "Ja" / "Nein" / empty
    QString pub_OSXuser = "Nein";          // 8
    QString pub_AKZ;                       // 9
    QString pub_Ortsvorwahl;               // 10
    QString pub_AnlagenNr;                 // 11
    QString pub_Durchwahl;                 // 12
    QString pub_AKZgehend1;                // 13
    QString pub_AKZgehend2;                // 14
    QString pub_ScreenLeft;                // 15 (the screen file overrides it)
    QString pub_ScreenTop;                 // 16
    QString pub_MinimiertStarten = "Nein"; // 17
    bool pub_L1 = false;                   // 18 .. 26
    bool pub_L2 = false;
    bool pub_L3 = false;
    bool pub_L4 = false;
    bool pub_L5 = false;
    bool pub_L6 = false;
    bool pub_L7 = false;
    bool pub_L8 = false;
    bool pub_L9 = false;
    QString pub_Sprache = "Deutsch";     // 27
    QString pub_passwordConfig;          // 28 (Base64 in the file)
    bool pub_WahlCMD = false;            // 29
    bool pub_AbhebenCMD = false;         // 30
    bool pub_TrennenCMD = false;         // 31
    bool pub_ZwischenAblageCMD = false;  // 32
    bool pub_WahlCTRL = false;           // 33
    bool pub_AbhebenCTRL = false;        // 34
    bool pub_TrennenCTRL = false;        // 35
    bool pub_ZwischenAblageCTRL = false; // 36
    QString pub_WahlTaste;               // 37
    QString pub_AbhebenTaste;            // 38
    QString pub_TrennenTaste;            // 39
    QString pub_ZwischenAblageTaste;     // 40
    QString pub_LCRtabelle;              // 41 to the end, a CR after each row

    // Run-time flags, never stored.
    bool pub_ConfigReadOK = false;
    bool pub_PasswordEingabeOK = false;
    bool pub_ZielImHaus = false;

    // The in-house flag of an extension's first digit, 1 to 9.
    bool& inHouseDigit(int digit);
    bool inHouseDigit(int digit) const;

    bool isEnglish() const; // captions: English when "English", else German
    bool isGerman() const;  // messages: German when "Deutsch", else English
};

// "Ja" / "Nein", as booleans are written to the settings file.
QString BoollnText(bool flag);
// The installer's name for the same rule.
inline QString BoolInText(bool flag)
{
    return BoollnText(flag);
}
// True exactly when the text is "Ja", ignoring case.
bool isJa(const QString& text);
bool isNein(const QString& text);

} // namespace zelpho
