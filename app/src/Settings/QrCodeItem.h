#pragma once
// Draws a text as a QR code (libqrencode), for the mobile application to read off the
// screen. The text is a property, never an image URL: QR texts carry passwords, and
// image sources end up in QML's warnings.
#include <QQuickPaintedItem>
#include <QString>
#include <QVector>

class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void paint(QPainter *painter) override;

    // The modules of text's symbol, row by row (true: dark); empty when it cannot be coded.
    static QVector<QVector<bool>> encode(const QString &text);

signals:
    void textChanged();

private:
    QString m_text;
    QVector<QVector<bool>> m_modules;
};
