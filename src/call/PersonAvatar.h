#pragma once

#include "call/Subject.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// Announces pictures decoded off the main thread, so that badges showing them repaint.
class AvatarUpdates : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void decoded(const QString &path);
};

// Decoded avatar pictures, reloaded when their file's modification date changes. The cache is used on the main
// thread only; a new file version is decoded on a pool thread, and until then the older picture (or none) is
// given.
namespace AvatarCache {
// The picture at `path`, or none when the file is missing, not a regular file or not a decodable image.
std::optional<QImage> image(const QString &path);
// Whether a version of the file at `path` is being decoded.
bool decoding(const QString &path);
// The cache's announcements (lives on the main thread).
AvatarUpdates *updates();
// The picture decoded from the file, scaled down to `decodedSide`; none when the file is missing, not a regular
// file, over `largestFile` bytes, not an image or over `largestPixels` pixels. Any thread.
std::optional<QImage> decode(const QString &path);
// Pictures are decoded no larger than this (longest side, pixels), whatever the file holds.
inline constexpr int decodedSide = 256;
// The folder is writable by the agent: a file too big to be a portrait is not read.
inline constexpr qint64 largestFile = 16 * 1024 * 1024;
// Decoding time grows with the pixel count, which a small compressed file does not bound.
inline constexpr qint64 largestPixels = 4096 * 4096;
}

// A small round badge: the person's picture, or their initials on a disc coloured from their page id.
class PersonAvatar : public QWidget
{
    Q_OBJECT
public:
    PersonAvatar(const Subject &subject, double size, QWidget *parent = nullptr);

    const Subject &subject() const { return m_subject; }
    void setSubject(const Subject &subject);
    double size() const { return m_size; }
    // A circle of `width` in `colour` around the badge (it sets the badge apart in an overlapping row). The
    // widget grows by half the width on each side.
    void setRing(const QColor &colour, double width);

    // The colour of a text (djb2 over its Unicode scalars, modulo six palette slots).
    static QColor tint(const QString &text);
    static int tintIndex(const QString &text);

    // Draws the badge into `box` (a square).
    static void paintBadge(QPainter &painter, const QRectF &box, const Subject &subject);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Subject m_subject;
    double m_size;
    std::optional<QColor> m_ringColour;
    double m_ringWidth = 0;
};
