// Draws the dashboard's pictures (banner, logo, action icons, window icon)
// into the folder given on the command line. Everything is drawn from code so
// that the artwork can be changed and redrawn instead of being edited by hand.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QTransform>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Brand palette.
const QColor kAmberLight(255, 184, 76);
const QColor kAmber(245, 140, 36);
const QColor kAmberDeep(214, 92, 24);
const QColor kCream(255, 236, 205);
const QColor kInk(9, 30, 46);
const QColor kPanelBlue(0, 65, 101);
const QColor kSteel(150, 178, 198);

// Icon palette, shared by the action icons.
const QColor kIconOutline(44, 62, 80);
const QColor kPaper(255, 255, 255);
const QColor kPaperShade(226, 233, 240);
const QColor kBlue(38, 128, 206);
const QColor kBlueDark(22, 86, 150);
const QColor kBlueLight(110, 180, 240);
const QColor kFolder(247, 181, 56);
const QColor kFolderDark(214, 138, 22);
const QColor kFolderLight(255, 212, 110);

// Starts fully transparent, so unpainted pixels keep alpha 0; the icon writer later treats them as
// masked.
QImage transparentCanvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// RGB32 has no alpha, so the banner and the star picture are opaque on black.
QImage blackCanvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

void beginPainting(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// ---------------------------------------------------------------------------
// The kestrel mark: a falcon's head in profile, facing right, drawn in a
// 100 x 100 box. Parts are separate paths so each can get its own colour.

QPainterPath kestrelHead()
{
    QPainterPath path;
    // Coordinates lie in the 100 x 100 box; paintKestrel scales them to the target rectangle.
    path.moveTo(62, 12);
    // forehead down to the cere
    path.cubicTo(71, 12, 78, 17, 82, 24);
    // upper mandible, ending in the hook
    path.cubicTo(89, 25, 94, 31, 93.5, 38.5);
    path.cubicTo(93, 44, 91, 48, 87.5, 50.5);
    path.cubicTo(88.5, 47, 87.5, 44, 84.5, 43);
    path.lineTo(81.5, 43);
    // chin and throat, down to the chest
    path.cubicTo(81.5, 48, 79, 52, 75, 55);
    path.cubicTo(70, 66, 70, 82, 76, 96);
    path.cubicTo(62, 91, 48, 90, 38, 93);
    // swept-back feathers of the nape
    path.cubicTo(32, 94, 24, 96, 14, 98);
    path.cubicTo(20, 90, 22, 84, 22, 78);
    path.cubicTo(16, 78, 10, 78, 4, 76);
    path.cubicTo(12, 70, 16, 62, 17, 56);
    path.cubicTo(12, 55, 8, 54, 4, 52);
    path.cubicTo(12, 44, 16, 36, 22, 30);
    path.cubicTo(32, 18, 46, 12, 62, 12);
    path.closeSubpath();
    return path;
}

QPainterPath kestrelBeak()
{
    // The beak is not traced on its own: a box over the front of the head, whose left edge curves
    // along the cere, is intersected with the head, so the beak shares the head's outline exactly.
    QPainterPath path;
    path.moveTo(80, 20);
    path.lineTo(100, 20);
    path.lineTo(100, 60);
    path.lineTo(80.5, 60);
    path.lineTo(80.5, 43);
    path.cubicTo(78.5, 36, 78.5, 28, 80, 20);
    path.closeSubpath();
    return kestrelHead().intersected(path);
}

// The bare yellow skin at the root of the beak.
QPainterPath kestrelCere()
{
    // The band's right edge reaches 82.5, past the beak box's left edge at about 80, and the cere
    // is painted after the beak, so it covers that strip of it.
    QPainterPath path;
    path.moveTo(78, 20);
    path.lineTo(82.5, 20);
    path.cubicTo(81, 28, 81, 35, 82.5, 43);
    path.lineTo(78, 43);
    path.closeSubpath();
    return kestrelHead().intersected(path);
}

// Pale cheek and throat, below the line that runs back from the gape.
QPainterPath kestrelCheek()
{
    QPainterPath path;
    path.moveTo(84, 44);
    path.cubicTo(74, 40, 60, 40, 50, 46);
    path.cubicTo(38, 54, 36, 76, 46, 100);
    path.lineTo(100, 100);
    path.lineTo(100, 44);
    path.closeSubpath();
    // The region below the gape also reaches into the beak box, so the beak is subtracted to keep
    // the two parts from overlapping.
    return kestrelHead().intersected(path).subtracted(kestrelBeak());
}

// The falcon's dark moustache stripe, falling from below the eye.
QPainterPath kestrelStripe()
{
    QPainterPath path;
    path.moveTo(62, 31);
    path.cubicTo(66, 33, 70.5, 36, 69.5, 42);
    path.cubicTo(68, 50, 63, 58, 57, 66);
    path.cubicTo(56.5, 58, 57, 50, 58, 43);
    path.cubicTo(58.5, 37, 59.5, 32, 62, 31);
    path.closeSubpath();
    return path;
}

const QPointF kEyeCentre(67, 31);
const qreal kEyeRadius = 6.0;

// The brow ridge hoods the top of the eye; it is what makes the head read as
// a bird of prey rather than a parrot.
QPainterPath kestrelBrow()
{
    // Filled last with the body gradient and clipped to the head; the yellow eye ring reaches up
    // to y 23 (31 minus 8), inside this band from about y 20 to 29.5, so the brow covers the
    // ring's top.
    QPainterPath path;
    path.moveTo(55, 20);
    path.lineTo(79, 23);
    path.lineTo(78, 29.5);
    path.cubicTo(72, 26.5, 64, 25.5, 56, 27);
    path.closeSubpath();
    return path;
}

// `detail` drops the finer parts at sizes where they would only blur.
void paintKestrel(QPainter &p, const QRectF &box, int detail = 2)
{
    // save and restore keep the caller's transform and brush; the early return for detail 0 also
    // restores.
    p.save();
    p.translate(box.topLeft());
    // For the banner's 58 x 58 box one unit is 0.58 pixels; a box that is not square stretches the
    // mark.
    p.scale(box.width() / 100.0, box.height() / 100.0);

    // The body gradient is kept so that the brow can be filled with the same brush at the end.
    QLinearGradient body(40, 10, 60, 100);
    body.setColorAt(0.0, kAmberLight);
    body.setColorAt(0.5, kAmber);
    body.setColorAt(1.0, kAmberDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(kestrelHead());

    QLinearGradient cheek(70, 45, 40, 95);
    cheek.setColorAt(0.0, kCream);
    cheek.setColorAt(1.0, QColor(255, 215, 165));
    p.setBrush(cheek);
    p.drawPath(kestrelCheek());

    QLinearGradient beak(84, 24, 90, 50);
    beak.setColorAt(0.0, QColor(236, 128, 44));
    beak.setColorAt(1.0, QColor(160, 62, 16));
    p.setBrush(beak);
    p.drawPath(kestrelBeak());

    if (detail == 0) {
        // only a plain dark eye survives at 16 pixels
        p.setBrush(kInk);
        // At detail 0 the cere, stripe, ring and highlight are skipped, and the single dark eye is
        // enlarged to radius 7.5 and moved one unit down.
        p.drawEllipse(kEyeCentre + QPointF(0, 1), kEyeRadius + 1.5, kEyeRadius + 1.5);
        p.restore();
        return;
    }

    p.setBrush(QColor(255, 222, 90));
    p.drawPath(kestrelCere());
    p.setBrush(kInk);
    p.drawPath(kestrelStripe());

    p.setBrush(QColor(255, 210, 60));
    // The ring is a larger ellipse under the dark eye, radius 8 against 6, which leaves 2 units of
    // yellow showing.
    p.drawEllipse(kEyeCentre, kEyeRadius + 2.0, kEyeRadius + 2.0);
    p.setBrush(kInk);
    p.drawEllipse(kEyeCentre, kEyeRadius, kEyeRadius);
    // The white highlight appears only at detail 2, which drawAppIcon uses from 48 pixels up.
    if (detail >= 2) {
        p.setBrush(QColor(255, 255, 255, 235));
        p.drawEllipse(kEyeCentre + QPointF(1.9, -1.2), 1.7, 1.7);
    }
    p.setBrush(body);
    p.drawPath(kestrelBrow().intersected(kestrelHead()));
    p.restore();
}

// ---------------------------------------------------------------------------
// Text helpers

QFont brandFont(qreal pixelSize, int weight, qreal tracking = 0.0)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // qRound turns 9.5 into 10, so the banner's small caption is 10 pixels high.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Absolute spacing adds that many pixels after each letter; the banner's -0.3 tightens it and
    // 2.1 spreads the caption.
    if (tracking != 0.0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// Text as a path lets the banner measure the real glyph bounds and fill the letters with a
// gradient.
QPainterPath textPath(const QFont &font, const QString &text, QPointF baseline)
{
    QPainterPath path;
    path.addText(baseline, font, text);
    return path;
}

// ---------------------------------------------------------------------------
// Banner and logo

QImage drawBanner()
{
    QImage img = blackCanvas(480, 64);
    QPainter p(&img);
    beginPainting(p);

    // The mark fills a 58-pixel square at the left, ending at x 66, before the divider at x 73.
    paintKestrel(p, QRectF(8, 0, 58, 58));

    // thin divider between mark and words
    QLinearGradient divider(0, 12, 0, 52);
    divider.setColorAt(0.0, QColor(255, 255, 255, 0));
    divider.setColorAt(0.5, QColor(255, 255, 255, 90));
    divider.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(73, 12, 1, 40), divider);

    const QFont strong = brandFont(27, QFont::Bold, -0.3);
    const QFont light = brandFont(27, QFont::ExtraLight, -0.3);
    const qreal baseline = 36;
    const qreal x = 86;
    const QPainterPath kestrel = textPath(strong, QStringLiteral("Kestrel"), QPointF(x, baseline));
    // The gap is 0.8 of a bold space and is measured from the right edge of Kestrel's outline, not
    // from its advance.
    const qreal gap = QFontMetricsF(strong).horizontalAdvance(QLatin1Char(' ')) * 0.8;
    const QPainterPath dashboard
        = textPath(light, QStringLiteral("Dashboard"), QPointF(kestrel.boundingRect().right() + gap, baseline));

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(kestrel);
    QLinearGradient lightFill(0, 12, 0, 38);
    lightFill.setColorAt(0.0, QColor(255, 214, 140));
    lightFill.setColorAt(1.0, kAmber);
    p.setBrush(lightFill);
    p.drawPath(dashboard);

    const QFont small = brandFont(9.5, QFont::Normal, 2.1);
    p.setFont(small);
    p.setPen(kSteel);
    p.drawText(QPointF(x + 1, 53), QStringLiteral("SSD MANUFACTURING CONTROL"));
    return img;
}

QPainterPath fourPointStar(QPointF c, qreal outer, qreal inner)
{
    // Each quadratic runs from one tip to the next with its control point at (±inner, ±inner) from
    // the centre; with outer 18 and inner 3 the side's midpoint lies at (6, -6), about 8.5 from
    // the centre, which gives the narrow waist.
    QPainterPath path;
    path.moveTo(c.x(), c.y() - outer);
    path.quadTo(c.x() + inner, c.y() - inner, c.x() + outer, c.y());
    path.quadTo(c.x() + inner, c.y() + inner, c.x(), c.y() + outer);
    path.quadTo(c.x() - inner, c.y() + inner, c.x() - outer, c.y());
    path.quadTo(c.x() - inner, c.y() - inner, c.x(), c.y() - outer);
    path.closeSubpath();
    return path;
}

QImage drawHalcyonStar()
{
    QImage img = blackCanvas(154, 50);
    QPainter p(&img);
    beginPainting(p);

    const QPointF c(24, 25);
    const QColor halo(150, 210, 255);
    // soft glow behind the star
    QRadialGradient glow(c, 19);
    glow.setColorAt(0.0, QColor(110, 190, 255, 120));
    glow.setColorAt(1.0, QColor(110, 190, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 19, 19);

    // the halo is a tilted ring: its far half goes behind the star
    const QRectF ringRect(-19.5, -6.5, 39, 13);
    const QPen ring(halo, 1.7, Qt::SolidLine, Qt::FlatCap);
    // Qt arcs are given in sixteenths of a degree and run counter-clockwise, so the half from 0 is
    // the upper one, drawn before the star, and the half from 180 the lower one, drawn over it.
    auto drawRingHalf = [&](int startDegrees) {
        p.save();
        p.translate(c);
        p.rotate(-24);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawArc(ringRect, startDegrees * 16, 180 * 16);
        p.restore();
    };
    drawRingHalf(0);

    QLinearGradient starFill(c.x(), c.y() - 18, c.x(), c.y() + 18);
    starFill.setColorAt(0.0, Qt::white);
    starFill.setColorAt(1.0, QColor(196, 230, 255));
    p.setPen(Qt::NoPen);
    p.setBrush(starFill);
    p.drawPath(fourPointStar(c, 18, 3.0));
    drawRingHalf(180);

    // the words: HALCYON set in caps, STAR spread to the same width
    const QFont top = brandFont(17, QFont::Bold, 1.0);
    const QString word = QStringLiteral("HALCYON");
    const qreal left = 50;
    // HALCYON's drawn width sets the width that STAR and its hairlines are spread to.
    const qreal wordWidth = QFontMetricsF(top).boundingRect(word).width();
    p.setPen(Qt::white);
    p.setFont(top);
    p.drawText(QPointF(left, 25), word);

    const QFont bottom = brandFont(10, QFont::DemiBold);
    const QString star = QStringLiteral("STAR");
    QFontMetricsF fm(bottom);
    qreal letters = 0;
    for (const QChar ch : star)
        letters += fm.horizontalAdvance(ch);
    const qreal spacing = 3.0;
    // Letter advances plus 3 pixels for each of the three gaps between four letters.
    const qreal textWidth = letters + spacing * (star.size() - 1);
    // Each hairline takes half of the leftover width less 5 pixels of clearance from the letters;
    // the lines are drawn only where that is over 4 pixels.
    const qreal lineWidth = (wordWidth - textWidth) / 2 - 5;
    qreal x = left + (wordWidth - textWidth) / 2;
    p.setPen(halo);
    p.setFont(bottom);
    for (const QChar ch : star) {
        p.drawText(QPointF(x, 39), QString(ch));
        x += fm.horizontalAdvance(ch) + spacing;
    }
    // hairlines either side of STAR
    if (lineWidth > 4) {
        p.setPen(QPen(QColor(halo.red(), halo.green(), halo.blue(), 150), 1.0));
        p.drawLine(QPointF(left + 1, 35.5), QPointF(left + 1 + lineWidth, 35.5));
        p.drawLine(QPointF(left + wordWidth - 1 - lineWidth, 35.5), QPointF(left + wordWidth - 1, 35.5));
    }
    return img;
}

// ---------------------------------------------------------------------------
// Action icons

QPainterPath pageWithFold(const QRectF &r, qreal fold)
{
    // A rectangle with its top-right corner cut at 45 degrees, fold pixels along each side.
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    return path;
}

void paintPage(QPainter &p, const QRectF &r, qreal fold, bool lines)
{
    QLinearGradient paper(r.topLeft(), r.bottomRight());
    paper.setColorAt(0.0, kPaper);
    paper.setColorAt(1.0, kPaperShade);
    p.setPen(QPen(kIconOutline, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(paper);
    p.drawPath(pageWithFold(r, fold));

    // The triangle under the cut is drawn as the turned-down corner.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(196, 208, 220));
    p.setPen(QPen(kIconOutline, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.drawPath(corner);

    if (lines) {
        p.setPen(QPen(QColor(160, 176, 192), 2.0, Qt::SolidLine, Qt::FlatCap));
        // Lines every 5 pixels from fold+6 below the top to 5 above the bottom; for drawNew's page
        // (top 4.75, fold 9, bottom 40.75) they fall at 19.75, 24.75, 29.75 and 34.75.
        for (qreal y = r.top() + fold + 6; y < r.bottom() - 5; y += 5)
            p.drawLine(QPointF(r.left() + 6, y), QPointF(r.right() - 6, y));
    }
}

QImage drawNew()
{
    QImage img = transparentCanvas(48, 48);
    QPainter p(&img);
    beginPainting(p);
    paintPage(p, QRectF(9.75, 4.75, 26, 36), 9, true);

    // round badge with a plus
    const QPointF c(34, 34);
    QLinearGradient badge(c.x(), c.y() - 10, c.x(), c.y() + 10);
    badge.setColorAt(0.0, kBlueLight);
    badge.setColorAt(1.0, kBlueDark);
    p.setPen(QPen(Qt::white, 2.0));
    p.setBrush(badge);
    p.drawEllipse(c, 10, 10);
    p.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
    return img;
}

QImage drawOpen()
{
    QImage img = transparentCanvas(48, 48);
    QPainter p(&img);
    beginPainting(p);

    const QPen outline(kFolderDark.darker(130), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    // back of the folder with its tab
    QPainterPath back;
    back.moveTo(4.75, 10.75);
    back.lineTo(4.75, 40.75);
    back.lineTo(42.75, 40.75);
    back.lineTo(42.75, 14.75);
    back.lineTo(22, 14.75);
    back.lineTo(18.5, 10.75);
    back.closeSubpath();
    QLinearGradient backFill(0, 10, 0, 40);
    backFill.setColorAt(0.0, kFolder);
    backFill.setColorAt(1.0, kFolderDark);
    p.setPen(outline);
    p.setBrush(backFill);
    p.drawPath(back);

    // a sheet sticking out of the folder
    p.setPen(QPen(kIconOutline, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(10.5, 17.5, 26, 18));
    p.setPen(QPen(QColor(160, 176, 192), 1.6));
    // Lines at 21.5, 25 and 28.5, three in all, inside the 18-pixel sheet.
    for (qreal y = 21.5; y < 30; y += 3.5)
        p.drawLine(QPointF(14, y), QPointF(33, y));

    // front flap, tilted open
    QPainterPath front;
    front.moveTo(4.75, 40.75);
    front.lineTo(11, 23.75);
    front.lineTo(46.75, 23.75);
    front.lineTo(40.75, 40.75);
    front.closeSubpath();
    QLinearGradient frontFill(0, 23, 0, 41);
    frontFill.setColorAt(0.0, kFolderLight);
    frontFill.setColorAt(1.0, kFolder);
    p.setPen(outline);
    p.setBrush(frontFill);
    p.drawPath(front);
    return img;
}

QImage drawSave()
{
    QImage img = transparentCanvas(48, 48);
    QPainter p(&img);
    beginPainting(p);

    const QRectF body(5.75, 5.75, 36.5, 36.5);
    QPainterPath disk;
    // Three corners are rounded with radius 3; the top right is cut by a 6-pixel diagonal.
    disk.moveTo(body.left() + 3, body.top());
    disk.lineTo(body.right() - 6, body.top());
    disk.lineTo(body.right(), body.top() + 6);
    disk.lineTo(body.right(), body.bottom() - 3);
    disk.quadTo(body.right(), body.bottom(), body.right() - 3, body.bottom());
    disk.lineTo(body.left() + 3, body.bottom());
    disk.quadTo(body.left(), body.bottom(), body.left(), body.bottom() - 3);
    disk.lineTo(body.left(), body.top() + 3);
    disk.quadTo(body.left(), body.top(), body.left() + 3, body.top());
    disk.closeSubpath();

    QLinearGradient fill(body.topLeft(), body.bottomRight());
    fill.setColorAt(0.0, kBlueLight);
    fill.setColorAt(0.45, kBlue);
    fill.setColorAt(1.0, kBlueDark);
    p.setPen(QPen(kBlueDark.darker(140), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(disk);

    // metal shutter with its window
    p.setPen(Qt::NoPen);
    QLinearGradient metal(0, 6, 0, 18);
    metal.setColorAt(0.0, QColor(236, 241, 246));
    metal.setColorAt(1.0, QColor(188, 200, 212));
    p.setBrush(metal);
    // The shutter across the top, with a dark window at its right.
    p.drawRoundedRect(QRectF(13, 6.5, 20, 12), 1.5, 1.5);
    p.setBrush(kBlueDark);
    p.drawRect(QRectF(26, 8.5, 4, 8));

    // paper label
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(11, 24, 26, 15), 2, 2);
    p.setPen(QPen(QColor(244, 160, 48), 2.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(14, 28), QPointF(34, 28));
    p.setPen(QPen(QColor(170, 186, 202), 1.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(14, 32), QPointF(34, 32));
    p.drawLine(QPointF(14, 35.5), QPointF(28, 35.5));
    return img;
}

QImage drawClose()
{
    QImage img = transparentCanvas(24, 24);
    QPainter p(&img);
    beginPainting(p);
    const QPointF c(12, 12);
    QLinearGradient fill(0, 1, 0, 23);
    fill.setColorAt(0.0, QColor(246, 96, 86));
    fill.setColorAt(1.0, QColor(196, 34, 30));
    p.setPen(QPen(QColor(150, 20, 20), 1.0));
    p.setBrush(fill);
    p.drawEllipse(c, 10.5, 10.5);
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
    // Each arm of the cross reaches 4.2 pixels from the centre along both axes.
    const qreal d = 4.2;
    p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
    p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
    return img;
}

QImage drawViewLog()
{
    QImage img = transparentCanvas(20, 20);
    QPainter p(&img);
    beginPainting(p);

    // page behind the lens
    p.setPen(QPen(QColor(90, 106, 122), 1.0));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 0.5, 12, 15));
    p.setPen(QPen(QColor(150, 164, 178), 1.0));
    // Four lines at y 3, 6, 9 and 12; the half-pixel offset puts each 1-pixel pen on a single
    // pixel row.
    for (int y = 3; y <= 12; y += 3)
        p.drawLine(QPointF(3.5, y + 0.5), QPointF(11.5, y + 0.5));

    // lens and handle
    const QPointF c(11.5, 10.5);
    p.setPen(QPen(kIconOutline, 3.0, Qt::SolidLine, Qt::RoundCap));
    // The handle starts about 5.1 from the lens centre, under the lens outline (radius 4.6 plus
    // half the 1.8 pen), and is drawn first so the lens covers its start.
    p.drawLine(c + QPointF(3.6, 3.6), QPointF(18, 18));
    QRadialGradient glass(c + QPointF(-1.5, -1.5), 6);
    glass.setColorAt(0.0, QColor(230, 244, 255, 235));
    glass.setColorAt(1.0, QColor(140, 196, 240, 235));
    p.setBrush(glass);
    p.setPen(QPen(kIconOutline, 1.8));
    p.drawEllipse(c, 4.6, 4.6);
    return img;
}

// ---------------------------------------------------------------------------
// Application icon: the kestrel on a rounded blue tile

QImage drawAppIcon(int size)
{
    QImage img = transparentCanvas(size, size);
    QPainter p(&img);
    beginPainting(p);
    const qreal s = size;
    // No inset at 16 pixels; otherwise 3 percent of the size, 1.44 pixels at 48.
    const qreal inset = size <= 16 ? 0.0 : s * 0.03;
    const QRectF tile(inset, inset, s - 2 * inset, s - 2 * inset);
    const qreal radius = s * 0.2;

    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0.0, QColor(18, 104, 150));
    fill.setColorAt(1.0, kPanelBlue.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, radius, radius);
    if (size >= 32) {
        // The faint inner edge appears only from 32 up; its pen is s/64 + 0.5 wide, 1 pixel at 32
        // and 4.5 at 256.
        p.setPen(QPen(QColor(255, 255, 255, 50), s / 64.0 + 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

    // The sizes drawn give detail 0 at 16, 1 at 32, and 2 at 48 and 256.
    const int detail = size >= 48 ? 2 : (size >= 24 ? 1 : 0);
    const qreal m = size <= 16 ? s * 0.05 : s * 0.10;
    // The margin is 5 percent at 16 (0.8 pixels) and 10 percent otherwise; the box top at 0.8 m
    // lifts the mark by 0.2 m.
    paintKestrel(p, QRectF(m, m * 0.8, s - 2 * m, s - 2 * m), detail);
    return img;
}

// ---------------------------------------------------------------------------
// Windows icon file writer

void putU8(QByteArray &out, quint8 v) { out.append(static_cast<char>(v)); }
// Little-endian, low byte first: 0x1234 is written as 34 12.
void putU16(QByteArray &out, quint16 v)
{
    putU8(out, v & 0xff);
    putU8(out, v >> 8);
}
void putU32(QByteArray &out, quint32 v)
{
    putU16(out, v & 0xffff);
    putU16(out, v >> 16);
}

struct Colour {
    int r, g, b;
};

struct WeightedColour {
    Colour c;
    // How many unmasked pixels have this colour; it weights the splits and the means.
    int count;
};

int distance2(const Colour &a, const Colour &b)
{
    // The largest value, 9 times 255 squared, is 585225, which fits in an int.
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    // weighted like the eye: green matters most, blue least
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Median cut followed by a few k-means passes; `size` includes index 0,
// which stays black because it is the colour behind masked pixels.
QVector<Colour> buildPalette(const QVector<WeightedColour> &colours, int size)
{
    QVector<Colour> palette{ { 0, 0, 0 } };
    // With no more distinct colours than free entries, each colour gets its own; 12 colours for a
    // 16-entry palette give 13 entries, and dibEntry pads the rest with black.
    if (colours.size() <= size - 1) {
        for (const WeightedColour &wc : colours)
            palette.append(wc.c);
        return palette;
    }

    using Box = QVector<WeightedColour>;
    QVector<Box> boxes{ colours };
    auto channel = [](const Colour &c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; };
    // Splits until there are size-1 boxes, 15 for a 16-entry palette, or until no box can be
    // split.
    while (boxes.size() < size - 1) {
        int best = -1, bestChannel = 0;
        qint64 bestScore = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            // A box with one colour cannot be split.
            if (boxes[i].size() < 2)
                continue;
            qint64 weight = 0;
            for (const WeightedColour &wc : boxes[i])
                weight += wc.count;
            for (int ch = 0; ch < 3; ++ch) {
                int lo = 255, hi = 0;
                for (const WeightedColour &wc : boxes[i]) {
                    lo = std::min(lo, channel(wc.c, ch));
                    hi = std::max(hi, channel(wc.c, ch));
                }
                // The box and channel with the largest squared range times pixel weight are split
                // next.
                const qint64 score = qint64(hi - lo) * (hi - lo) * weight;
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                    bestChannel = ch;
                }
            }
        }
        // No box has two colours, so fewer than size-1 boxes remain.
        if (best < 0)
            break;
        Box box = boxes[best];
        std::sort(box.begin(), box.end(), [&](const WeightedColour &a, const WeightedColour &b) {
            return channel(a.c, bestChannel) < channel(b.c, bestChannel);
        });
        qint64 total = 0;
        for (const WeightedColour &wc : box)
            total += wc.count;
        qint64 running = 0;
        int cut = 1;
        // The cut falls where the running weight first reaches half the total, never after the
        // last colour, so both halves keep at least one; counts 5, 1, 1, 1 give {5} and {1, 1, 1}.
        for (int i = 0; i < box.size() - 1; ++i) {
            running += box[i].count;
            cut = i + 1;
            if (running * 2 >= total)
                break;
        }
        boxes[best] = box.mid(0, cut);
        boxes.append(box.mid(cut));
    }

    QVector<Colour> centres;
    for (const Box &box : boxes) {
        qint64 r = 0, g = 0, b = 0, n = 0;
        for (const WeightedColour &wc : box) {
            r += qint64(wc.c.r) * wc.count;
            g += qint64(wc.c.g) * wc.count;
            b += qint64(wc.c.b) * wc.count;
            n += wc.count;
        }
        // Every box holds at least one colour with a count of at least 1, so n is never zero; the
        // means are truncated.
        centres.append({ int(r / n), int(g / n), int(b / n) });
    }

    // Six passes assign each colour to its nearest centre, the first on ties, and move each centre
    // to the rounded weighted mean; a centre with nothing assigned keeps its place.
    for (int pass = 0; pass < 6; ++pass) {
        QVector<qint64> r(centres.size()), g(centres.size()), b(centres.size()), n(centres.size());
        for (const WeightedColour &wc : colours) {
            int bestIndex = 0, bestDistance = std::numeric_limits<int>::max();
            for (int i = 0; i < centres.size(); ++i) {
                const int d = distance2(wc.c, centres[i]);
                if (d < bestDistance) {
                    bestDistance = d;
                    bestIndex = i;
                }
            }
            r[bestIndex] += qint64(wc.c.r) * wc.count;
            g[bestIndex] += qint64(wc.c.g) * wc.count;
            b[bestIndex] += qint64(wc.c.b) * wc.count;
            n[bestIndex] += wc.count;
        }
        for (int i = 0; i < centres.size(); ++i) {
            if (n[i] > 0)
                centres[i] = { int((r[i] + n[i] / 2) / n[i]), int((g[i] + n[i] / 2) / n[i]),
                               int((b[i] + n[i] / 2) / n[i]) };
        }
    }
    palette += centres;
    return palette;
}

// Alpha below 128 counts as transparent, both for the AND mask and for leaving pixels out of the
// palette.
bool maskedOut(QRgb px) { return qAlpha(px) < 128; }

// One icon image as a DIB: header, palette, colour bitmap and AND mask, with
// the rows bottom-up and the height doubled as the format wants.
QByteArray dibEntry(const QImage &source, int bitCount)
{
    // Straight ARGB32, so pixel() returns colours that are not premultiplied.
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    const int paletteSize = bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
    // Rows are padded to 4 bytes: 16 pixels at 4 bits take 8 bytes, and the one-bit mask of 16
    // pixels takes 4.
    const int xorStride = ((w * bitCount + 31) / 32) * 4;
    const int andStride = ((w + 31) / 32) * 4;

    QVector<Colour> palette;
    // Masked pixels keep index 0, the black entry.
    QVector<int> indices(w * h, 0);
    if (paletteSize > 0) {
        QHash<quint32, int> counts;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb px = img.pixel(x, y);
                if (!maskedOut(px))
                    ++counts[px & 0xffffff];
            }
        QVector<WeightedColour> colours;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            colours.append({ { int(qRed(it.key())), int(qGreen(it.key())), int(qBlue(it.key())) }, it.value() });
        // Sorting by packed RGB removes the dependence on QHash's iteration order, so the same
        // picture gives the same palette.
        std::sort(colours.begin(), colours.end(), [](const WeightedColour &a, const WeightedColour &b) {
            return qRgb(a.c.r, a.c.g, a.c.b) < qRgb(b.c.r, b.c.g, b.c.b);
        });
        palette = buildPalette(colours, paletteSize);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb px = img.pixel(x, y);
                if (maskedOut(px))
                    continue;
                const Colour c{ qRed(px), qGreen(px), qBlue(px) };
                // Nearest entry by the weighted distance, including the black index 0.
                int best = 0, bestDistance = std::numeric_limits<int>::max();
                for (int i = 0; i < palette.size(); ++i) {
                    const int d = distance2(c, palette[i]);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
                indices[y * w + x] = best;
            }
    }

    QByteArray out;
    // A 40-byte BITMAPINFOHEADER.
    putU32(out, 40);
    putU32(out, quint32(w));
    // The doubled height covers the colour bitmap and the AND mask stacked together.
    putU32(out, quint32(2 * h));
    putU16(out, 1);
    putU16(out, quint16(bitCount));
    putU32(out, 0); // BI_RGB
    putU32(out, quint32((xorStride + andStride) * h));
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, quint32(paletteSize));
    putU32(out, 0);

    // Palette entries are written as blue, green, red and a zero byte; entries past the built
    // palette are black.
    for (int i = 0; i < paletteSize; ++i) {
        const Colour c = i < palette.size() ? palette[i] : Colour{ 0, 0, 0 };
        putU8(out, quint8(c.b));
        putU8(out, quint8(c.g));
        putU8(out, quint8(c.r));
        putU8(out, 0);
    }

    // Rows go bottom-up, the last image row first.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(xorStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (bitCount == 32) {
                QRgb px = img.pixel(x, y);
                // Fully transparent pixels are written as all zeros.
                if (qAlpha(px) == 0)
                    px = 0;
                row[4 * x + 0] = char(qBlue(px));
                row[4 * x + 1] = char(qGreen(px));
                row[4 * x + 2] = char(qRed(px));
                row[4 * x + 3] = char(qAlpha(px));
            } else if (bitCount == 8) {
                row[x] = char(indices[y * w + x]);
            } else {
                // At 4 bits the even pixel fills the high nibble and the odd pixel the low one.
                const int shift = (x % 2 == 0) ? 4 : 0;
                row[x / 2] = char(row[x / 2] | (indices[y * w + x] << shift));
            }
        }
        out += row;
    }
    // A set bit marks a transparent pixel, most significant bit first within each byte.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(andStride, '\0');
        for (int x = 0; x < w; ++x)
            if (maskedOut(img.pixel(x, y)))
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out += row;
    }
    return out;
}

struct IconImage {
    QImage image;
    int bitCount;
    bool png;
};

QByteArray encodeIco(const QVector<IconImage> &images)
{
    QVector<QByteArray> payloads;
    for (const IconImage &icon : images) {
        if (icon.png) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // The 256-pixel image is stored as a whole PNG file instead of a DIB.
            icon.image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
            payloads.append(png);
        } else {
            payloads.append(dibEntry(icon.image, icon.bitCount));
        }
    }

    QByteArray out;
    putU16(out, 0);
    putU16(out, 1); // icon, not cursor
    putU16(out, quint16(images.size()));
    // Data starts after the 6-byte header and a 16-byte entry for each image: with 10 images, at
    // 166.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const QImage &img = images[i].image;
        // A size of 256 is written as 0.
        putU8(out, img.width() >= 256 ? 0 : quint8(img.width()));
        putU8(out, img.height() >= 256 ? 0 : quint8(img.height()));
        // The colour count is 16 for 4-bit images and 0 for the others.
        putU8(out, images[i].bitCount == 4 ? 16 : 0);
        putU8(out, 0);
        putU16(out, 1);
        putU16(out, quint16(images[i].bitCount));
        putU32(out, quint32(payloads[i].size()));
        putU32(out, offset);
        offset += quint32(payloads[i].size());
    }
    for (const QByteArray &payload : payloads)
        out += payload;
    return out;
}

// ---------------------------------------------------------------------------

QTextStream &err()
{
    // One stream, created on first use and reused by every error message.
    static QTextStream stream(stderr);
    return stream;
}

bool savePng(const QImage &img, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!img.save(path, "PNG")) {
        err() << "drawpictures: cannot write " << path << Qt::endl;
        return false;
    }
    return true;
}

bool saveIco(const QDir &dir, const QString &name)
{
    QVector<IconImage> images;
    // Nine DIB images, every bit depth at 16, 32 and 48, then the PNG at 256.
    for (int bits : { 4, 8, 32 })
        for (int size : { 16, 32, 48 })
            images.append({ drawAppIcon(size), bits, false });
    images.append({ drawAppIcon(256), 32, true });

    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encodeIco(images)) < 0 || !file.flush()) {
        err() << "drawpictures: cannot write " << path << ": " << file.errorString() << Qt::endl;
        return false;
    }
    file.close();

    // Read it back where Qt can, so a broken encoder cannot slip into the resources.
    if (!QImageReader::supportedImageFormats().contains("ico"))
        return true;
    QImageReader reader(path, "ico");
    // The reader must find exactly the ten images that were written.
    if (reader.imageCount() != images.size()) {
        err() << "drawpictures: " << path << " reads back with " << reader.imageCount() << " images" << Qt::endl;
        return false;
    }
    for (int i = 0; i < images.size(); ++i) {
        reader.jumpToImage(i);
        const QImage back = reader.read().convertToFormat(QImage::Format_ARGB32);
        const QImage drawn = images[i].image.convertToFormat(QImage::Format_ARGB32);
        bool same = back.size() == drawn.size();
        for (int y = 0; same && y < drawn.height(); ++y)
            for (int x = 0; same && x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = back.pixel(x, y);
                // 32-bit images must match pixel for pixel, except that fully transparent pixels
                // need only read back with alpha 0; palette images are quantised, so only the mask
                // is compared.
                same = images[i].bitCount == 32 ? (qAlpha(a) == 0 ? qAlpha(b) == 0 : a == b)
                                                : maskedOut(a) == maskedOut(b);
            }
        if (!same) {
            err() << "drawpictures: image " << i << " of " << path << " does not read back as drawn" << Qt::endl;
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing is shown; the offscreen platform still provides the fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QGuiApplication::arguments();
    // Exactly one argument, the output folder.
    if (args.size() != 2) {
        err() << "usage: kestrel-drawpictures OUTPUT_FOLDER" << Qt::endl;
        return 2;
    }
    QDir dir(args.at(1));
    // mkpath of "." creates the folder and any missing parents, and succeeds if it exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        err() << "drawpictures: cannot create " << args.at(1) << Qt::endl;
        return 1;
    }

    bool ok = true;
    // &= keeps going after a failure, so every picture is attempted and the exit code is 1 if any
    // failed.
    ok &= savePng(drawBanner(), dir, QStringLiteral("banner.png"));
    ok &= savePng(drawHalcyonStar(), dir, QStringLiteral("HalcyonStar.png"));
    ok &= savePng(drawNew(), dir, QStringLiteral("new.png"));
    ok &= savePng(drawOpen(), dir, QStringLiteral("open.png"));
    ok &= savePng(drawSave(), dir, QStringLiteral("save.png"));
    ok &= savePng(drawClose(), dir, QStringLiteral("close.png"));
    ok &= savePng(drawViewLog(), dir, QStringLiteral("viewLog.png"));
    ok &= saveIco(dir, QStringLiteral("ico.ico"));
    return ok ? 0 : 1;
}
