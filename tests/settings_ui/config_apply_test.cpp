#include <QTest>
class T : public QObject { Q_OBJECT };
QTEST_MAIN(T)
#include "config_apply_test.moc"
