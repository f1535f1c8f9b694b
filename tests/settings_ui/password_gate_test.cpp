#include <QTest>
class T : public QObject { Q_OBJECT };
QTEST_MAIN(T)
#include "password_gate_test.moc"
