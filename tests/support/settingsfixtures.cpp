/*
 * Builds Settings records and a raw settings file that tests start from. Each record begins with
 * InitConfigData's values and then overrides only the fields listed in it.
 */
#include "settingsfixtures.h"

namespace zelpho::testing {

Settings storedSettings()
{
    Settings s;
    InitConfigData(s);
    s.pub_User = "benutzer1";
    s.pub_password = "geheim";
    s.pub_Port = "5105";
    s.pub_Orbel1 = "192.0.2.10";
    s.pub_Orbel2 = "192.0.2.11";
    s.pub_OrbelLine = "TM 201";
    s.pub_AnonymLogin = "Nein";
    s.pub_OSXuser = "Nein";
    s.pub_AKZ = "9";
    s.pub_Ortsvorwahl = "089";
    s.pub_AnlagenNr = "12345";
    s.pub_Durchwahl = "201";
    s.pub_AKZgehend1 = "00";
    s.pub_AKZgehend2 = "7";
    s.pub_MinimiertStarten = "ja";
    s.pub_L1 = false;
    s.pub_L5 = false;
    s.pub_Sprache = "Deutsch";
    s.pub_passwordConfig = "";
    s.pub_WahlCMD = false;
    s.pub_AbhebenCTRL = false;
    s.pub_WahlTaste = "Q";
    s.pub_AbhebenTaste = "b";
    s.pub_TrennenTaste = "AB";
    s.pub_ZwischenAblageTaste = "";
    // Two entries of the form X=Y, each ended by a carriage return.
    s.pub_LCRtabelle = "0049=0\r00=0101300\r";
    return s;
}

// Fields that are not set here keep InitConfigData's values. The port is stored as a decimal
// string.
Settings serverSettings(quint16 port, const QString& primary, const QString& backup)
{
    Settings s;
    InitConfigData(s);
    s.pub_Orbel1 = primary;
    s.pub_Orbel2 = backup;
    s.pub_Port = QString::number(port);
    s.pub_User = "benutzer1";
    s.pub_password = "geheim";
    s.pub_OrbelLine = "201";
    s.pub_AnonymLogin = "Nein";
    s.pub_OSXuser = "Nein";
    s.pub_AKZ = "0";
    s.pub_AKZgehend1 = "0";
    return s;
}

QByteArray installerSettingsFile(const QByteArray& language)
{
    // Seventeen fixed lines, nine "Ja", the language, one empty line, eight "Ja" and four single
    // letters make 40 lines, each ended by a carriage return.
    return QByteArray("\r\r5104\r\r\r\rNein\rJa\r0\r\r\r\r\r\r50\r70\rNein\r") +
           QByteArray("Ja\r").repeated(9) + language + "\r\r" + QByteArray("Ja\r").repeated(8) +
           "W\rA\rT\rZ\r";
}

} // namespace zelpho::testing
