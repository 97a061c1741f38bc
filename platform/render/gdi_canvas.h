#pragma once
// A device context over 32-bit pixels, with the drawing calls of GDI (fonts, text colour,
// transparent text) and of GDI+ (pens, lines, rectangles, strings, images with an alpha
// factor), done with Qt painting. Text needs Qt's font database, which the library-wide
// Qt host provides (ensureGuiApplication); without it, text calls draw nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QPainter;
class QImage;

namespace platform {

// A QGuiApplication (offscreen) on a thread of its own, unless the program has a Qt
// application already. True when a GUI application exists afterwards.
bool ensureGuiApplication();

namespace gdi {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
};
struct Color {
    uint8_t a = 255, r = 0, g = 0, b = 0;
};

// A picture file (PNG, JPEG, BMP ...) loaded from memory.
class Image {
public:
    static std::unique_ptr<Image> fromMemory(const uint8_t *data, size_t size);
    ~Image();
    int width() const;
    int height() const;
    const QImage &image() const { return *image_; }

private:
    Image() = default;
    std::unique_ptr<QImage> image_;
};

class DeviceContext {
public:
    // Draws on width x height pixels (0xAARRGGBB words) at stride bytes a row, which stay
    // the caller's and must outlive the context.
    DeviceContext(uint32_t *pixels, int width, int height, int stride);
    ~DeviceContext();
    DeviceContext(const DeviceContext &) = delete;
    DeviceContext &operator=(const DeviceContext &) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // GDI
    void setBkModeTransparent();
    void setTextColor(uint8_t r, uint8_t g, uint8_t b);
    // A font as CreateFont makes one: cell height, average width (0: the face's own),
    // weight 0..1000, character set, face name.
    void selectFont(int height, int width, int weight, int charset, const std::string &face);
    // Text of the ANSI code page into the rectangle, default formatting (top left, lines
    // broken at line feeds, clipped to nothing).
    void drawText(const char *ansi, size_t length, const Rect &rect);

    // GDI+
    void drawLine(Color pen, float penWidth, float x1, float y1, float x2, float y2);
    void drawRectangle(Color pen, float penWidth, float x, float y, float w, float h);
    void fillRectangle(Color brush, float x, float y, float w, float h);
    // UTF-16 text in a font family at a pixel size, regular, into the rectangle.
    void drawString(const char16_t *text, size_t length, const std::string &family, float sizePx,
                    const RectF &rect, Color brush);
    void drawImage(const Image &image, const RectF &dest);
    // The whole source image into dest, every pixel's alpha multiplied by alpha.
    void drawImage(const Image &image, const RectF &dest, float alpha);

private:
    QPainter &painter();
    int width_, height_;
    std::unique_ptr<QImage> image_;
    std::unique_ptr<QPainter> painter_;
    bool transparent_ = false;
    uint8_t text_[3] = {0, 0, 0};
};

} // namespace gdi
} // namespace platform
