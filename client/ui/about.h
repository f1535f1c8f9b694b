#pragma once

#include "shared/settings.h"

#include <QDialog>

class QLabel;

namespace zelpho {

// "Phone: " with the own area code, a blank, the switchboard number and the
// extension, as the About box shows it.
QString phoneLine(const Settings& s);

// The About box: version and the user's own telephone number.
class About : public QDialog
{
    Q_OBJECT
public:
    explicit About(const Settings& settings, QWidget* parent = nullptr);

private:
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Info3;
};

} // namespace zelpho
