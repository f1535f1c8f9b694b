// The floor under `zelpho --search-provider`: a Qt Core program with QtDBus
// and nothing else that takes a name given to it and answers
// GetInitialResultSet with the words it is asked. search_bench starts it by
// D-Bus activation beside the provider: what is left between the two is the
// provider's own (its module, the directory, its answer).
//
//   search_bench_floor NAME
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace {

class Floor : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public slots:
    QStringList GetInitialResultSet(const QStringList& terms) { return terms; }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    Floor floor;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/zelpho/Zelpho/SearchProvider"), &floor,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QString::fromLocal8Bit(argv[1])))
        return 1;
    return QCoreApplication::exec();
}

#include "search_bench_floor.moc"
