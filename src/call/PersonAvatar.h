#pragma once

#include "call/Subject.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// Decoded avatar pictures, reloaded when their file's modification date changes. Main thread only.
namespace AvatarCache {
// The picture at `path`, or none when the file is missing, not a regular file or not a decodable image.
std::optional<QImage> image(const QString &path);
// Pictures are decoded no larger than this (longest side, pixels), whatever the file holds.
inline constexpr int decodedSide = 256;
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
