#include "client/directory/sourcemodule.h"

#include "client/remote/modules.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace zelpho::directory {
namespace {

// A source whose module is missing or broken: each search answers why.
class UnavailableSource : public Source
{
public:
    explicit UnavailableSource(QString why) : m_why(std::move(why)) {}
    void search(const QString&, Done done) override
    {
        cancel();
        m_context = std::make_unique<QObject>();
        // Never from within search(): from the event loop, as every source.
        QTimer::singleShot(0, m_context.get(), [why = m_why, done = std::move(done)] {
            done({{}, why, false});
        });
    }
    void cancel() override { m_context.reset(); }

private:
    QString m_why;
    std::unique_ptr<QObject> m_context; // the answer under way dies with it
};

} // namespace

std::unique_ptr<Source> sourceFromModule(const char* module, const char* entry, const void* config)
{
    using Entry = Source* (*)(const void*);
    QString error;
    const auto make = reinterpret_cast<Entry>(moduleSymbol(module, entry, &error));
    if (!make)
        return std::make_unique<UnavailableSource>(
            QStringLiteral("cannot be searched: the module %1 cannot be loaded (%2)")
                .arg(QString::fromUtf8(module), error));
    return std::unique_ptr<Source>(make(config));
}

} // namespace zelpho::directory
