/*
 * Paints the message list's row icons with QPainter instead of loading images. Each icon is built
 * in layers on a 16 by 16 grid: an open or closed envelope, then a clip at the right for
 * attachments, then at most one mark in the lower left corner. MessageIconKindOf turns a folder's
 * stored name into the kind that chooses this mark, and MessageListIcons draws the eight states
 * for that kind, each in three sizes. Nothing is cached, so every call paints the set anew.
 */
#include "store/MessageIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace mirelo {

namespace {
const QColor kOutline(60, 60, 70);
const QColor kClosedFill(255, 214, 90); // unread: a warm, full envelope
const QColor kOpenFill(235, 235, 235);  // read: pale
const QColor kPaper(255, 255, 255);

void drawClosed(QPainter& p)
{
    p.setPen(QPen(kOutline, 1.0));
    p.setBrush(kClosedFill);
    // Half coordinates centre the one-unit pen on whole pixels at size 16, which keeps the outline
    // sharp.
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    QPainterPath flap;
    flap.moveTo(1.5, 3.5);
    flap.lineTo(8, 9);
    flap.lineTo(14.5, 3.5);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

void drawOpen(QPainter& p)
{
    p.setPen(QPen(kOutline, 1.0));
    // The flap stands open above the body, with the letter showing.
    QPainterPath flap;
    // Left open at the base: the fill closes the shape by itself, but no line is drawn there.
    flap.moveTo(1.5, 7.5);
    flap.lineTo(8, 2.5);
    flap.lineTo(14.5, 7.5);
    p.setBrush(kOpenFill);
    p.drawPath(flap);
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 4.5, 7, 5));
    p.setBrush(kOpenFill);
    QPainterPath body;
    body.moveTo(1.5, 7.5);
    body.lineTo(8, 11);
    body.lineTo(14.5, 7.5);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    // Painted last so that the body covers the lower corners of the letter.
    p.drawPath(body);
}

void drawClip(QPainter& p)
{
    QPen pen(QColor(40, 40, 40), 1.2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath clip;
    clip.moveTo(13.5, 9);
    clip.lineTo(13.5, 14);
    clip.arcTo(QRectF(11, 12.5, 5, 3), 0, -180); // hooked bottom, drawn as a half round
    clip.lineTo(11, 8);
    // A negative sweep runs clockwise, here from (11, 8) over the top to (15, 8).
    clip.arcTo(QRectF(11, 6.5, 4, 3), 180, -180);
    clip.lineTo(15, 13);
    p.drawPath(clip);
}

void drawSentMark(QPainter& p)
{
    p.setPen(QPen(QColor(20, 110, 30), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(1, 13), QPointF(6.5, 13));
    p.drawLine(QPointF(4.5, 11), QPointF(6.5, 13));
    p.drawLine(QPointF(4.5, 15), QPointF(6.5, 13));
}

void drawQueuedMark(QPainter& p)
{
    p.setPen(QPen(QColor(30, 60, 160), 1.0));
    p.setBrush(Qt::white);
    // A clock face centred on (3.5, 12.5), where both hands start.
    p.drawEllipse(QRectF(0.5, 9.5, 6, 6));
    p.drawLine(QPointF(3.5, 12.5), QPointF(3.5, 10.8));
    p.drawLine(QPointF(3.5, 12.5), QPointF(5, 12.5));
}

// A message the server refused: a red sign with a white bar, where the
// folder's own mark would be.
void drawRefusedMark(QPainter& p)
{
    p.setPen(QPen(QColor(150, 20, 20), 1.0));
    p.setBrush(QColor(215, 40, 40));
    p.drawEllipse(QRectF(0.5, 8.5, 7, 7));
    // Flat caps end the bar exactly at 2.2 and 5.8, inside the sign.
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(2.2, 12), QPointF(5.8, 12));
}

QPixmap draw(int size, bool unread, bool attach, MessageIconKind kind, bool refused)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Lets the shapes keep their 16-unit coordinates: size 24 scales them by 1.5.
    p.scale(size / 16.0, size / 16.0);
    if (unread)
        drawClosed(p);
    else
        drawOpen(p);
    if (attach)
        drawClip(p);
    // Tested before the kind, since both marks use the same corner and a refusal must win.
    if (refused)
        drawRefusedMark(p);
    else if (kind == MessageIconKind::Sent)
        drawSentMark(p);
    else if (kind == MessageIconKind::Queued)
        drawQueuedMark(p);
    return pm;
}
} // namespace

QList<QIcon> MessageListIcons(MessageIconKind kind)
{
    QList<QIcon> icons;
    for (int i = 0; i < 8; ++i) {
        QIcon icon;
        // The index encodes the state: odd is unread, 2 and 3 of each four have attachments, 4 and
        // up are refused. So 6 is read, with attachments, refused.
        for (int size : {16, 24, 32})
            icon.addPixmap(draw(size, i % 2 == 1, i % 4 >= 2, kind, i >= 4));
        icons.append(icon);
    }
    return icons;
}

// The match is exact and case-sensitive; other names, such as "Deleted", count as received.
MessageIconKind MessageIconKindOf(const QString& storedFolder)
{
    if (storedFolder == u"Outbox")
        return MessageIconKind::Sent;
    if (storedFolder == u"Later")
        return MessageIconKind::Queued;
    return MessageIconKind::Received;
}

} // namespace mirelo
