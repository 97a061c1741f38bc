/*
 * Encodes the text once, when it changes, and keeps the modules, so a repaint only draws squares.
 */
#include "Settings/QrCodeItem.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void QrCodeItem::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    m_modules = encode(text);
    update();
    emit textChanged();
}

QVector<QVector<bool>> QrCodeItem::encode(const QString &text) {
    QVector<QVector<bool>> rows;
    if (text.isEmpty())
        return rows;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest symbol that holds the bytes. The symbol is the
    // library's allocation, so QRcode_free must release it on every return.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(bytes.size(), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code)
        return rows;
    const int width = code->width;
    rows.resize(width);
    for (int y = 0; y < width; ++y) {
        rows[y].resize(width);
        // Only the lowest bit of a module's byte says dark; the higher bits tell what part of the
        // symbol it belongs to.
        for (int x = 0; x < width; ++x)
            rows[y][x] = code->data[y * width + x] & 1;
    }
    return rows;
}

void QrCodeItem::paint(QPainter *painter) {
    painter->fillRect(boundingRect(), Qt::white);
    const int count = m_modules.size();
    if (count == 0)
        return;
    // Four light modules of quiet zone around the symbol, whole pixels per module.
    const int side = int(qMin(width(), height()));
    // A 330 pixel side with 25 modules gives 330 / 33 = 10 pixels each, and an origin of (330 -
    // 250) / 2 = 40, four modules in.
    const int module = qMax(1, side / (count + 8));
    const int origin = (side - module * count) / 2;
    for (int y = 0; y < count; ++y)
        for (int x = 0; x < count; ++x)
            if (m_modules[y][x])
                painter->fillRect(origin + x * module, origin + y * module, module, module, Qt::black);
}
