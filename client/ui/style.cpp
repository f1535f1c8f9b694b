#include "client/ui/style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>

#include <functional>

namespace zelpho {
namespace {

// An icon whose images are made by `load` the first time anything asks for them.
class DeferredIconEngine : public QIconEngine
{
public:
    explicit DeferredIconEngine(std::function<QIcon()> load) : m_load(std::move(load)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override
    {
        auto* copy = new DeferredIconEngine(m_load);
        copy->m_icon = m_icon;
        copy->m_loaded = m_loaded;
        return copy;
    }

private:
    const QIcon& icon()
    {
        if (!m_loaded) {
            m_icon = m_load();
            m_loaded = true;
        }
        return m_icon;
    }

    std::function<QIcon()> m_load;
    QIcon m_icon;
    bool m_loaded = false;
};

} // namespace

QIcon ClientStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                const QWidget* widget) const
{
    if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(which, option, widget);
    // The option does not outlive this call and the widget may go first; the
    // icon is asked for again without them.
    QPointer<const ClientStyle> style(this);
    return QIcon(new DeferredIconEngine(
        [style, which] { return style ? style->QProxyStyle::standardIcon(which) : QIcon(); }));
}

} // namespace zelpho
