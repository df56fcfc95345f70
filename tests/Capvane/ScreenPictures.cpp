/*
 * Paints the root window's background through the application's own X connection, and reads
 * recordings back as images. RootPicture uploads a QImage into a pixmap, makes it the root's
 * background and clears the root so the server repaints it. MapWatch keeps a separate connection,
 * because structure events go only to the connection that selected them. Picture asks for a
 * recording's size and then decodes one frame with ffmpeg. Near compares colours by their summed
 * channel differences.
 */
#include "ScreenPictures.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "MediaTools.h"
#include "ui/X11Window.h"

namespace apptest {

namespace {

xcb_connection_t* Connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

}  // namespace

MapWatch::MapWatch(std::uint32_t window) : connection_(xcb_connect(nullptr, nullptr)) {
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Checked, so that the selection is in force when the constructor returns.
    free(xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                            connection_, window, XCB_CW_EVENT_MASK, &events)));
}

MapWatch::~MapWatch() { xcb_disconnect(connection_); }

bool MapWatch::Mapped() {
    // A round trip, so that every event sent before the question is in.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // Masking with 0x7f drops the flag bit that marks events sent by another client. Once a
        // map has been seen, Mapped stays true.
        mapped_ |= (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        free(event);
    }
    return mapped_;
}

RootPicture::RootPicture(QColor outside, QRect chosen, QColor band, QColor inside) {
    Paint(outside, chosen, band, inside);
}

RootPicture::RootPicture(const QImage& picture) { Paint(picture); }

// Any mask other than XCB_CW_BACK_PIXMAP makes Set fall back to the screen's black pixel.
RootPicture::~RootPicture() { Set(XCB_BACK_PIXMAP_NONE, 0); }

void RootPicture::Paint(QColor outside, QRect chosen, QColor band, QColor inside) {
    QImage image(ui::x11::RootSize(), QImage::Format_RGB32);
    image.fill(outside);
    if (!chosen.isEmpty()) {
        QPainter p(&image);
        p.fillRect(chosen, band);
        // The band is the outer 4 px of `chosen`: a rect at (10,10) sized 100x60 leaves (14,14)
        // sized 92x52 for `inside`.
        p.fillRect(chosen.adjusted(4, 4, -4, -4), inside);
    }
    Paint(image);
}

void RootPicture::Paint(const QImage& picture) {
    // RGB32 stores 4 bytes a pixel, which is the layout put_image is handed at the root's depth.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    xcb_connection_t* c = Connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, image.width(), image.height());
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Row bands small enough for one request each.
    for (int y = 0; y < image.height(); y += 64) {
        // Each band of rows goes up as one put_image; for example, 1080 rows go up as 16 bands of
        // 64 and a last one of 56.
        const int rows = std::min(64, image.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, image.width(), rows, 0, y, 0,
                      screen->root_depth, image.bytesPerLine() * rows, image.constScanLine(y));
    }
    xcb_free_gc(c, gc);
    Set(XCB_CW_BACK_PIXMAP, pixmap);
    // Freeing the pixmap id after it was set as the background leaves the root's background in
    // place.
    xcb_free_pixmap(c, pixmap);
    // The round trip makes the new background take effect before the caller looks.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void RootPicture::Set(std::uint32_t mask, std::uint32_t pixmap) {
    xcb_connection_t* c = Connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (mask == XCB_CW_BACK_PIXMAP) {
        xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    } else {
        const uint32_t black = screen->black_pixel;
        xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &black);
    }
    // A width and height of 0 clear to the window's far edges, so the whole root is repainted with
    // its new background.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

QImage Picture(const std::string& file, int index) {
    const std::string size = testtools::Probe(file, "v:0", "stream=width,height");
    const int w = std::atoi(size.c_str());
    // The probe answers with "width,height", for example "1280,720". atoi stops at the comma, and
    // the second read starts just after it.
    const int h = std::atoi(size.c_str() + size.find(',') + 1);
    const auto out = testtools::RunTool(
        "ffmpeg", {"-v", "error", "-i", file, "-vf", "select=eq(n\\," + std::to_string(index) + ")",
                   "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // Anything but exactly one frame's bytes gives a null image; at 1280x720 that is 1280·720·3 =
    // 2,764,800 bytes.
    if (w <= 0 || h <= 0 || out.output.size() != size_t(w) * h * 3) return {};
    // copy() is needed because the QImage only wraps the tool output's buffer, which is gone once
    // this function returns.
    return QImage(reinterpret_cast<const uchar*>(out.output.data()), w, h, w * 3,
                  QImage::Format_RGB888)
        .copy();
}

bool Near(QColor a, QColor b, int tolerance) {
    // For example, (255,0,0) and (230,20,10) differ by 25+20+10 = 55, which is within the default
    // 60.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <=
           tolerance;
}

}  // namespace apptest
