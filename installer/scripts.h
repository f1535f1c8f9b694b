#pragma once

#include "installer/installcontext.h"

#include <QString>
#include <QStringList>

// The installer's three scripts. Each returns the script's result text; a
// script that is missing, cannot start, fails or hangs returns the empty
// text, which every caller takes as "no".
namespace zelpho::installer {

QString runInstallerScript(const InstallContext& ctx, const QString& name, const QStringList& args);

// "PASS" when the user may install.
QString AdminRight(const InstallContext& ctx, const QStringList& args = {});
// Remove what an earlier installation put into the services folder.
QString DateienLoeschenScript(const InstallContext& ctx, const QStringList& args = {});
// Remove an earlier client from the applications folder.
QString LoescheZelphoAppScript(const InstallContext& ctx, const QStringList& args = {});

// The administrator check's rule: "PASS" in any letter case.
bool isPass(const QString& result);

} // namespace zelpho::installer
