/*
 * Paints a leaf-shaped glass pane. The outline's SVG path text is parsed once into painter paths,
 * mapped by the caller's transform, and filled with layered gradients and strokes. An optional
 * soft shadow is drawn first, by filling an offscreen device-sized layer and blurring it with box
 * passes. Sizes scale by k, the mapped body's width over 335, the body's own width (574 − 239), so
 * at native size the offsets and strokes are as written.
 */
#include "setup/GlassPanes.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Our own outline: a tall pane whose top-left and bottom-right corners are swept round, the other two left
// sharp, like a leaf cut from glass; the edge is the same leaf set back 50 to the right and 8 down.
constexpr auto bodyText = u"M 239 260 C 239 200 287 152 347 152 L 574 152 L 574 577 "
                          u"C 574 637 526 685 466 685 L 239 685 Z";
constexpr auto edgeText = u"M 289 268 C 289 208 337 160 397 160 L 624 160 L 624 585 "
                          u"C 624 645 576 693 516 693 L 289 693 Z";

bool isSeparator(char16_t c)
{
    return c == u' ' || c == u',' || c == u'\n';
}

bool isLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

class Scanner
{
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    { }

    // Skips separators first, so trailing spaces count as the end.
    bool atEnd()
    {
        skipSeparators();
        return m_pos >= m_text.size();
    }
    char16_t peek() const { return m_text[m_pos].unicode(); }
    void drop() { ++m_pos; }

    // A decimal number as a scanner of doubles reads it (sign, digits, fraction, exponent); nothing, reading
    // nothing, when there is none.
    std::optional<double> number()
    {
        skipSeparators();
        qsizetype end = m_pos;
        std::string chars;
        while (end < m_text.size()) {
            const char16_t c = m_text[end].unicode();
            // A sign counts only at the start or right after an exponent letter, so "1-2" reads as
            // 1, then -2.
            const bool sign = (c == u'+' || c == u'-') && (chars.empty() || chars.back() == 'e' || chars.back() == 'E');
            if (!sign && !(c >= u'0' && c <= u'9') && c != u'.' && c != u'e' && c != u'E')
                break;
            chars.push_back(char(c));
            ++end;
        }
        const char *first = chars.data(), *last = chars.data() + chars.size();
        // from_chars takes no leading plus, so it is stepped over. The position below still moves
        // past it, because it is measured from the start of chars.
        if (first != last && *first == '+')
            ++first;
        double value = 0;
        const auto [stop, error] = std::from_chars(first, last, value);
        // A lone dot or exponent letter leaves stop at first and gives none. A partly readable run
        // such as "3e" reads 3 and leaves the e.
        if (error != std::errc() || stop == first)
            return std::nullopt;
        m_pos += (stop - chars.data());
        return value;
    }

private:
    void skipSeparators()
    {
        while (m_pos < m_text.size() && isSeparator(m_text[m_pos].unicode()))
            ++m_pos;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

// Reads `count` numbers; none when one of them cannot be read.
std::optional<std::vector<double>> numbers(Scanner &scanner, int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        const auto value = scanner.number();
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

QColor withAlpha(QColor color, double factor)
{
    // Scales the colour's existing alpha rather than replacing it; the result is clamped to [0,
    // 1].
    color.setAlphaF(float(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
    return color;
}

QLinearGradient diagonal(const QRectF &box, std::initializer_list<QColor> colors)
{
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    const int n = int(colors.size());
    int i = 0;
    for (const QColor &c : colors)
        gradient.setColorAt(n > 1 ? double(i++) / (n - 1) : 0, c);
    return gradient;
}

// One pass of a running box average along rows (or columns) of a premultiplied image.
void boxPass(QImage &image, int radius, bool vertical)
{
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    const int lines = vertical ? w : h, length = vertical ? h : w;
    const qsizetype stride = image.bytesPerLine() / 4;
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    std::vector<quint32> line;
    // The line is copied out first because results are written back in place while the sums still
    // need the original values.
    line.resize(size_t(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> quint32 & {
            return vertical ? bits[qsizetype(i) * stride + l] : bits[qsizetype(l) * stride + i];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        int sum[4] = { 0, 0, 0, 0 };
        auto add = [&](int i, int sign) {
            // Pixels past either end count as transparent, yet the divisor stays the full window,
            // so the blur fades toward the image border.
            if (i < 0 || i >= length)
                return;
            const quint32 p = line[size_t(i)];
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * int((p >> (8 * c)) & 0xff);
        };
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            quint32 p = 0;
            for (int c = 0; c < 4; ++c)
                p |= quint32(sum[c] / window) << (8 * c);
            at(i) = p;
            // Slides the window one step: the pixel at i−radius leaves and the one at i+radius+1
            // enters.
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}
}

const QPainterPath &GlassPanes::body()
{
    static const QPainterPath path = svgPath(bodyText);
    return path;
}

const QPainterPath &GlassPanes::edge()
{
    static const QPainterPath path = svgPath(edgeText);
    return path;
}

QPainterPath GlassPanes::svgPath(QStringView text)
{
    QPainterPath path;
    Scanner scanner(text);
    char16_t command = u'M';
    while (!scanner.atEnd()) {
        const char16_t c = scanner.peek();
        if (isLetter(c)) {
            scanner.drop();
            command = c;
            // Z closes the subpath at once. Numbers after it are dropped, because its count is
            // zero.
            if (c == u'Z')
                path.closeSubpath();
            continue;
        }
        // Only absolute M, L and C take numbers; after any other letter, lower-case ones included,
        // the numbers are dropped one character at a time. Numbers that follow a command without a
        // new letter repeat that command.
        const int count = command == u'M' || command == u'L' ? 2 : command == u'C' ? 6 : 0;
        if (count == 0) {
            scanner.drop();
            continue;
        }
        const auto v = numbers(scanner, count);
        if (!v) {
            // What cannot be read is skipped, one character at a time.
            scanner.drop();
            continue;
        }
        if (command == u'M')
            path.moveTo((*v)[0], (*v)[1]);
        else if (command == u'L')
            path.lineTo((*v)[0], (*v)[1]);
        else
            path.cubicTo((*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]);
    }
    return path;
}

void GlassPanes::drawBlurred(QPainter &painter, QImage layer, double radius)
{
    // Three box passes each way come close to a Gaussian of that standard deviation.
    const double dpr = layer.devicePixelRatio();
    const double sigma = radius * dpr;
    // Three boxes of width 2r+1 have a total variance of 3·((2r+1)²−1)/12, so r = (√(4σ²+1)−1)/2.
    // For σ = 26, √2705 ≈ 52.01 gives r ≈ 25.5, which rounds to 26.
    const int box = std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(layer, box, false);
        boxPass(layer, box, true);
    }
    painter.save();
    // The layer already covers the whole device in device pixels, so it goes at the origin with no
    // transform; its pixel ratio maps it back to logical size.
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

QImage GlassPanes::layerFor(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    const double dpr = device->devicePixelRatioF();
    // Device size times pixel ratio, rounded up, so the layer has one pixel per device pixel:
    // 100×50 at ratio 1.5 gives 150×75.
    QImage image(QSize(int(std::ceil(device->width() * dpr)), int(std::ceil(device->height() * dpr))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

void GlassPanes::shadow(QPainter &painter, const QTransform &transform, double opacity)
{
    const QPainterPath b = transform.map(body()), e = transform.map(edge());
    const double k = std::max(1.0, b.boundingRect().width()) / 335;
    QImage layer = layerFor(painter);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        // Uses the painter's transform, so the shadow lands under the pane on the device; the 18·k
        // shift down is added after it.
        p.setTransform(painter.transform());
        p.translate(0, 18 * k);
        p.fillPath(e.united(b), withAlpha(Qt::black, opacity));
    }
    drawBlurred(painter, std::move(layer), 26 * k);
}

void GlassPanes::pane(QPainter &painter, const QTransform &transform, const std::optional<QColor> &tint, double weight,
    const std::optional<QColor> &rim, double shadowOpacity)
{
    const double w = weight;
    const QPainterPath b = transform.map(body()), e = transform.map(edge());
    const QRectF box = b.boundingRect();
    const double k = std::max(1.0, box.width()) / 335;
    if (shadowOpacity > 0)
        shadow(painter, transform, shadowOpacity);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a tint, fixed colours are used and weight scales every alpha.
    if (!tint) {
        painter.fillPath(e, withAlpha(QColor(189, 182, 245), 0.8 * w));
        painter.fillPath(b,
            diagonal(box,
                { withAlpha(Qt::white, 0.98 * w), withAlpha(Qt::white, 0.74 * w),
                    withAlpha(QColor(217, 213, 255), 0.8 * w) }));
    } else {
        // With a tint, the edge is the tint darkened by a black layer. Weight scales the edge and
        // the highlight, but not the tint's own body gradient.
        painter.fillPath(e, withAlpha(*tint, 0.95 * w));
        painter.fillPath(e, withAlpha(Qt::black, 0.3 * w));
        painter.fillPath(b, diagonal(box, { withAlpha(*tint, 0.75), *tint, withAlpha(*tint, 0.9) }));
        painter.fillPath(
            b, diagonal(box, { withAlpha(Qt::white, 0.35 * w), withAlpha(Qt::white, 0), withAlpha(Qt::black, 0.12) }));
    }
    // The rim, when given, is stroked 8·k wide under the 5·k highlight stroke, so 1.5·k of it
    // shows on each side.
    if (rim)
        painter.strokePath(b, QPen(withAlpha(*rim, 0.9), 8 * k));
    painter.strokePath(
        b, QPen(QBrush(diagonal(box, { withAlpha(Qt::white, 0.9 * w), withAlpha(Qt::white, 0.1 * w) })), 5 * k));
    painter.restore();
}
