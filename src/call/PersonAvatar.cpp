#include "call/PersonAvatar.h"

#include "platform/ToolTip.h"

#include "core/Theme.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <array>
#include <cmath>

namespace {

// Names come from the host; a tooltip renders text that looks like markup as rich text, so such a name is
// escaped and shown as written.
struct Cached
{
    QDateTime modified;
    QImage image;
};

QHash<QString, Cached> &cache()
{
    static QHash<QString, Cached> entries;
    return entries;
}

// The folder is writable by the agent: refuse files that are too big to be a portrait before decoding.
constexpr qint64 largestFile = 16 * 1024 * 1024;
constexpr int allocationLimitMb = 64;

std::optional<QImage> decode(const QString &path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(allocationLimitMb);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > AvatarCache::decodedSide || full.height() > AvatarCache::decodedSide))
        reader.setScaledSize(full.scaled(AvatarCache::decodedSide, AvatarCache::decodedSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > AvatarCache::decodedSide || image.height() > AvatarCache::decodedSide)
        image = image.scaled(
            AvatarCache::decodedSide, AvatarCache::decodedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

std::optional<QImage> AvatarCache::image(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    const auto found = cache().constFind(path);
    if (found != cache().constEnd() && found->modified == modified)
        return found->image.isNull() ? std::nullopt : std::optional(found->image);
    // Only regular files of a sane size: a FIFO would block the reader, a huge file would stall the redraw.
    if (!info.isFile() || info.size() > largestFile)
        return std::nullopt;
    const std::optional<QImage> image = decode(path);
    // A picture that does not decode is remembered as well, so it is not read again at every repaint.
    cache().insert(path, Cached { modified, image.value_or(QImage()) });
    return image;
}

PersonAvatar::PersonAvatar(const Subject &subject, double size, QWidget *parent)
    : QWidget(parent)
    , m_subject(subject)
    , m_size(size)
{
    setToolTip(plainToolTip(subject.name));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PersonAvatar::setSubject(const Subject &subject)
{
    if (m_subject == subject)
        return;
    m_subject = subject;
    setToolTip(plainToolTip(subject.name));
    update();
}

void PersonAvatar::setRing(const QColor &colour, double width)
{
    m_ringColour = colour;
    m_ringWidth = width;
    updateGeometry();
    update();
}

QSize PersonAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_size + (m_ringColour ? m_ringWidth : 0)));
    return { side, side };
}

int PersonAvatar::tintIndex(const QString &text)
{
    quint32 h = 5381;
    for (const char32_t scalar : text.toUcs4())
        h = h * 33u + quint32(scalar);
    return int(h % 6u);
}

QColor PersonAvatar::tint(const QString &text)
{
    static const std::array<QColor, 6> palette
        = { Quarn::red, Quarn::orange, Quarn::blue, Quarn::purpleLight, Quarn::green, Quarn::blue };
    return palette[size_t(tintIndex(text))];
}

void PersonAvatar::paintBadge(QPainter &painter, const QRectF &box, const Subject &subject)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(box);

    std::optional<QImage> picture;
    if (subject.avatarPath)
        picture = AvatarCache::image(*subject.avatarPath);
    if (picture) {
        painter.save();
        painter.setClipPath(circle);
        // Fill the circle, cropping the longer side.
        const QSizeF fitted = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
            fitted.width(), fitted.height());
        painter.drawImage(target, *picture);
        painter.restore();
    } else {
        QColor disc = tint(subject.pageId);
        disc.setAlphaF(0.35f);
        painter.fillPath(circle, disc);
        if (!subject.initials.isEmpty()) {
            QFont font = painter.font();
            font.setPointSizeF(box.height() * 0.38 * 0.75);
            font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.setPen(Theme::text);
            painter.drawText(box, Qt::AlignCenter, subject.initials);
        }
    }
    // The edge sits inside the circle.
    QPen edge(Theme::glassEdge, 1.0);
    painter.setPen(edge);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void PersonAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF box((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paintBadge(painter, box, m_subject);
    if (m_ringColour) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(*m_ringColour, m_ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
    }
}
