#pragma once
// Pictures on the test display and in recordings, for checks by pixels: the root window's own
// picture (which the X server paints itself wherever no window covers it, at once when one
// goes) and a recording's decoded frames.

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <string>

struct xcb_connection_t;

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

// Whether the X server maps `window` (shows it on the screen) while the object lives, however
// briefly: the map events of its own connection, read when asked.
class MapWatch {
  public:
    explicit MapWatch(std::uint32_t window);
    ~MapWatch();
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;
    bool Mapped();  // since the object was made

  private:
    xcb_connection_t* connection_ = nullptr;
    bool mapped_ = false;
};

// The decoded picture at `index` (the first by default) of a recording, as 24-bit RGB; null
// when it cannot be read.
QImage Picture(const std::string& file, int index = 0);

// Two colours within `tolerance` (the sum of the channels' differences).
bool Near(QColor a, QColor b, int tolerance = 60);

}  // namespace apptest
