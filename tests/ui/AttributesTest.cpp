/*
 * Checks the skin attribute parsers on plain text (image specs, colours, markup), then on a live
 * TestWnd, where an attribute set at run time must change what a control paints or where it sits.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "TestWnd.h"
#include "ui/Attributes.h"
#include "ui/Markup.h"

namespace {

TEST(AttributesTest, ParsesImageSpecs) {
    // dest is written as left,top,right,bottom, so '39,37,59,61' becomes QRect(39,37,20,24).
    // Backslashes turn into slashes, and a bare text is taken as the file name.
    struct Case {
        QString text, file;
        QRect source, dest;
    } cases[] = {
        {"file='menumsg/go on.png'  source='0,0,20,24' dest='39,37,59,61' ", "menumsg/go on.png",
         QRect(0, 0, 20, 24), QRect(39, 37, 20, 24)},
        {"file='img\\user.png' dest='8,8,22,22'", "img/user.png", QRect(), QRect(8, 8, 14, 14)},
        {"img\\bk.png", "img/bk.png", QRect(), QRect()},
        {"", "", QRect(), QRect()},
    };
    for (const Case& c : cases) {
        ui::ImageSpec image = ui::ParseImageSpec(c.text);
        EXPECT_EQ(image.file, c.file) << c.text.toStdString();
        EXPECT_EQ(image.source, c.source) << c.text.toStdString();
        EXPECT_EQ(image.dest, c.dest) << c.text.toStdString();
    }
    // Eight digits put alpha first, so #ff9a9a9d is opaque 9a,9a,9d; six digits are plain RGB;
    // names are not accepted.
    EXPECT_EQ(ui::ParseColor("#ff9a9a9d"), QColor(0x9a, 0x9a, 0x9d, 0xff));
    EXPECT_EQ(ui::ParseColor("#33939393").alpha(), 0x33);
    EXPECT_EQ(ui::ParseColor("#e62c2c"), QColor(0xe6, 0x2c, 0x2c));
    EXPECT_FALSE(ui::ParseColor("red").isValid());
}

TEST(AttributesTest, MarkupBecomesSafeRichText) {
    // Alpha ff in a colour becomes rgba() with alpha 1.000; unknown tags and & are escaped in the
    // HTML but kept as written by StripMarkup.
    struct Case {
        QString markup, html, bare;
    } cases[] = {
        {"二维码有效期还剩<c #e62c2c>59秒</c>。",
         "二维码有效期还剩<span style=\"color:#e62c2c\">59秒</span>。", "二维码有效期还剩59秒。"},
        {"<c #ffe62c2c>x</c>", "<span style=\"color:rgba(230,44,44,1.000)\">x</span>", "x"},
        {"see <a>help</a>", "see <a href=\"\">help</a>", "see help"},
        {"a<n>b\nc", "a<br/>b<br/>c", "a\nb\nc"},
        {"<script>x & y</script> <bx>", "&lt;script&gt;x &amp; y&lt;/script&gt; &lt;bx&gt;",
         "<script>x & y</script> <bx>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::MarkupToHtml(c.markup), c.html) << c.markup.toStdString();
        EXPECT_EQ(ui::StripMarkup(c.markup), c.bare) << c.markup.toStdString();
    }
    QString color;
    ui::StripMarkup("<c #e62c2c>请求验证码成功</c>", &color);
    EXPECT_EQ(color, "#e62c2c");
}

// Scaling to the widget's size keeps pixel coordinates logical whatever the device pixel ratio.
QImage Grab(QWidget* w) { return w->grab().toImage().scaled(w->size()); }

TEST(AttributesTest, ImageAttributesPaintThePictureAtItsPlace) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    wnd.ShowWindow();
    // The skin's foreimage: pixel (1,1) of img\pic.png (blue), written with a backslash, drawn
    // over the top-left 20x20 of the button.
    ui::CControlUI button = wnd.FindControl("btnimage");
    QImage shot = Grab(button.Widget());
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(30, 30), QColor(Qt::blue));

    // source selects the one red pixel (0,0) and stretches it over 20..40, so (30,30) turns red
    // and the blue corner is gone.
    button.SetAttribute("foreimage", "file='img/pic.png' source='0,0,1,1' dest='20,20,40,40'");
    shot = Grab(button.Widget());
    EXPECT_EQ(shot.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(10, 10), QColor(Qt::blue));

    ui::CControlUI label = wnd.FindControl("lbltext");
    label.SetAttribute("bkcolor", "#ff00ff00");
    EXPECT_EQ(Grab(label.Widget()).pixelColor(195, 2), QColor(Qt::green));
    label.SetAttribute("textcolor", "#ffffffff");
    label.SetAttribute("textpadding", "10");
    EXPECT_EQ(label.GetAttribute("textcolor"), "#ffffffff");
}

TEST(AttributesTest, PosPlacesAFreeControlByItsEdges) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    ui::CControlUI button = wnd.FindControl("btnok");
    // 419-339 gives the width of 80; padding 1,2 then moves the top-left by (1,2).
    button.SetAttribute("pos", "339,216,419,261");
    EXPECT_EQ(button.GetPos(), QRect(339, 216, 80, 45));
    EXPECT_EQ(button.GetAttribute("pos"), "339,216,419,261");
    button.SetAttribute("padding", "1,2");
    EXPECT_EQ(button.GetPos().topLeft(), QPoint(340, 218));
}

}  // namespace
