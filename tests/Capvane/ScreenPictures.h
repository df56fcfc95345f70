#pragma once
// Pictures on the test display and in recordings, for checks by pixels: the root window's own
// picture (which the X server paints itself wherever no window covers it, at once when one
// goes) and a recording's decoded frames.

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <string>

namespace apptest {

// Sets the root window's picture for the life of the object: `outside` colour everywhere, a
// 4-px `band` just inside `chosen`, `inside` within the band; or any picture of the root's
// size. Black again when it goes.
class RootPicture {
  public:
    explicit RootPicture(QColor outside, QRect chosen = {}, QColor band = {}, QColor inside = {});
    explicit RootPicture(const QImage& picture);
    ~RootPicture();
    RootPicture(const RootPicture&) = delete;
    RootPicture& operator=(const RootPicture&) = delete;
    void Paint(QColor outside, QRect chosen = {}, QColor band = {}, QColor inside = {});
    void Paint(const QImage& picture);

  private:
    static void Set(std::uint32_t mask, std::uint32_t pixmap);
};

// The decoded picture at `index` (the first by default) of a recording, as 24-bit RGB; null
// when it cannot be read.
QImage Picture(const std::string& file, int index = 0);

// Two colours within `tolerance` (the sum of the channels' differences).
bool Near(QColor a, QColor b, int tolerance = 60);

}  // namespace apptest
