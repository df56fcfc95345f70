#!/usr/bin/env bash
# Draws the first-run guide's pictures into layoutguide/image/ (ImageMagick and the Noto Sans
# CJK fonts of scripts/packages.txt). Run it after changing a page; the pictures are committed.
#
# Every page is 1000 x 480, the guide window's size. Each leaves room for the "btnnext" button at
# the place MainWnd gives it on that page, and draws the close cross under the transparent
# "btnclose" at the top right.
set -euo pipefail
cd "$(dirname "$0")/layoutguide/image"

W=1000
H=480
FONT=Noto-Sans-CJK-SC
BOLD=Noto-Sans-CJK-SC-Bold
BLUE='#3370ff'
INK='#1f2329'
GREY='#646a73'
LIGHT='#e3e7ed'

# The background every page shares: a soft blue wash, the product name, the close cross and the
# five page dots with `$1` (0-4) filled.
background() {
    local page=$1 out=$2 dots="" i x
    for i in 0 1 2 3 4; do
        x=$((460 + i * 20))
        if [ "$i" -eq "$page" ]; then
            dots+="fill $BLUE roundrectangle $((x - 2)),452 $((x + 14)),458 3,3 "
        else
            dots+="fill '#c8cfd9' circle $((x + 6)),455 $((x + 9)),455 "
        fi
    done
    convert -size ${W}x${H} gradient:'#eef3ff'-'#ffffff' \
        -fill white -stroke none -draw "circle 900,420 1080,420" \
        -fill '#e1eaff' -draw "circle 60,470 150,470" \
        -fill $BLUE -draw "roundrectangle 28,18 52,42 6,6" \
        -fill white -draw "circle 40,30 40,36" -fill '#f54a45' -draw "circle 40,30 40,33" \
        -font $BOLD -pointsize 15 -fill $INK -annotate +62+36 'Quillo录屏软件' \
        -stroke $GREY -strokewidth 2 -draw "line 968,18 982,32 line 982,18 968,32" \
        -stroke none -draw "$dots" \
        "$out"
}

# A rounded blue button with white text, 80 x 45.
button() {
    local text=$1 out=$2
    convert -size 80x45 xc:none -fill $BLUE -draw "roundrectangle 0,0 79,44 8,8" \
        -font $FONT -pointsize 15 -fill white -gravity center -annotate +0+0 "$text" \
        -background white -flatten "$out"
}

# Page 1: welcome; the button sits under the words at 339,216.
background 0 page1.png
convert page1.png \
    -font $BOLD -pointsize 30 -fill $INK -annotate +120+130 '欢迎使用 Quillo录屏软件' \
    -font $FONT -pointsize 16 -fill $GREY -annotate +122+170 '录屏幕、录摄像头、录声音，一个软件就够了' \
    -annotate +122+198 '跟着这几页看看怎么用吧' \
    -fill white -stroke $LIGHT -strokewidth 2 -draw "roundrectangle 560,110 900,320 12,12" \
    -fill '#1f2d4d' -stroke none -draw "roundrectangle 576,126 884,300 6,6" \
    -fill '#dfe7f7' -draw "rectangle 700,320 760,350" -draw "roundrectangle 650,348 810,360 6,6" \
    -fill '#f54a45' -draw "circle 620,150 620,158" \
    -fill white -font $FONT -pointsize 14 -annotate +634+155 'REC 00:01:25' \
    -fill '#4e83fd' -draw "roundrectangle 610,190 850,280 8,8" \
    -fill white -draw "polygon 715,215 715,255 750,235" \
    page1.png

# Page 2: the five modes; the button is below the cards at 374,329.
background 1 page2.png
cards=""
labels=(游戏模式 全屏录制 区域录制 摄像头 录制声音)
args=()
for i in 0 1 2 3 4; do
    x=$((110 + i * 160))
    cards+="fill white stroke $LIGHT roundrectangle $x,150 $((x + 140)),290 12,12 "
    cards+="stroke none fill '#eaf0ff' circle $((x + 70)),200 $((x + 70)),228 "
    w=$(( ${#labels[$i]} * 16 ))
    args+=(-annotate +$((x + 70 - w / 2))+262 "${labels[$i]}")
done
convert page2.png \
    -font $BOLD -pointsize 28 -fill $INK -annotate +110+95 '五种录制模式，随心选择' \
    -font $FONT -pointsize 16 -fill $GREY -annotate +112+128 '在首页点一张卡片，就进入它的录制页面' \
    -strokewidth 2 -draw "$cards" \
    -stroke none -fill $BLUE \
    -draw "roundrectangle 162,190 198,210 8,8" \
    -draw "roundrectangle 332,186 368,210 3,3" -draw "rectangle 344,210 356,216" \
    -fill none -stroke $BLUE -strokewidth 3 -draw "stroke-dasharray 5 4 rectangle 492,186 528,214" \
    -stroke none -fill $BLUE -draw "roundrectangle 648,188 676,212 4,4" \
    -draw "polygon 676,200 692,190 692,210" \
    -draw "roundrectangle 812,182 828,208 8,8" -draw "rectangle 818,210 822,218" \
    -fill $INK -font $FONT -pointsize 16 "${args[@]}" \
    page2.png

# Page 3: format, quality and sound; the button is at the bottom right, 890,387.
background 2 page3.png
convert page3.png \
    -font $BOLD -pointsize 28 -fill $INK -annotate +110+95 '格式、画质与声音' \
    -font $FONT -pointsize 16 -fill $GREY -annotate +112+128 '每种模式都记得你上次的选择' \
    -fill white -stroke $LIGHT -strokewidth 2 -draw "roundrectangle 110,155 640,420 12,12" \
    -stroke none -fill $GREY -font $FONT -pointsize 15 \
    -annotate +140+200 '输出格式' -annotate +140+250 '画质' -annotate +140+300 '系统声音' \
    -annotate +140+350 '麦克风' -annotate +140+400 '保存位置' \
    -fill '#f5f7fa' -stroke $LIGHT -draw "roundrectangle 240,180 400,210 4,4" \
    -draw "roundrectangle 240,230 400,260 4,4" -draw "roundrectangle 240,380 600,410 4,4" \
    -stroke none -fill $INK -annotate +252+201 'mp4' -annotate +252+251 '高清' \
    -fill $GREY -annotate +252+401 '~/Videos/录屏文件' \
    -fill $LIGHT -draw "roundrectangle 240,292 600,298 3,3" -draw "roundrectangle 240,342 600,348 3,3" \
    -fill $BLUE -draw "roundrectangle 240,292 470,298 3,3" -draw "roundrectangle 240,342 380,348 3,3" \
    -fill white -stroke $BLUE -strokewidth 2 -draw "circle 470,295 470,303" -draw "circle 380,345 380,353" \
    -stroke none -fill $INK -font $FONT -pointsize 16 \
    -annotate +680+200 '• mp4、mkv、flv、mov、avi' -annotate +680+235 '• 声音可选 mp3、wav、aac、m4a' \
    -annotate +680+270 '• 标清、高清、超清三种画质' -annotate +680+305 '• 系统声音和麦克风各自调音量' \
    page3.png

# Page 4: pause, resume and stop; the button is at 777,385.
background 3 page4.png
convert page4.png \
    -font $BOLD -pointsize 28 -fill $INK -annotate +110+95 '暂停、继续，随时停止' \
    -font $FONT -pointsize 16 -fill $GREY -annotate +112+128 '暂停的那段不会录进文件，停止后文件自动保存' \
    -fill white -stroke $LIGHT -strokewidth 2 -draw "roundrectangle 110,170 700,250 12,12" \
    -stroke none -fill '#f54a45' -draw "circle 150,210 150,218" \
    -fill $INK -font $FONT -pointsize 18 -annotate +172+217 '正在录制    00:12:48' \
    -fill '#eaf0ff' -draw "roundrectangle 440,190 520,230 8,8" -draw "roundrectangle 530,190 610,230 8,8" \
    -fill '#fdecec' -draw "roundrectangle 620,190 680,230 8,8" \
    -fill $BLUE -pointsize 15 -annotate +463+216 '暂停' -annotate +553+216 '继续' \
    -fill '#f54a45' -annotate +635+216 '停止' \
    -fill $INK -pointsize 16 \
    -annotate +110+300 '• 主窗口、托盘图标和快捷键都能控制录制' \
    -annotate +110+335 '• 可以设置定时录制，到点自动开始和结束' \
    -annotate +110+370 '• 录制中关闭软件，也会先把文件保存好' \
    page4.png

# Page 5: the recording list; the finish button is at 842,378.
background 4 page5.png
rows=""
names=(20260502101500.mp4 20260502093012.mp3 20260501183045.mkv)
lengths=(00:05:12 00:01:40 00:23:06)
args=()
for i in 0 1 2; do
    y=$((200 + i * 50))
    rows+="fill white stroke $LIGHT roundrectangle 110,$y 760,$((y + 40)) 6,6 "
    args+=(-fill $INK -annotate +130+$((y + 26)) "${names[$i]}" -fill $GREY -annotate +420+$((y + 26)) "${lengths[$i]}")
done
convert page5.png \
    -font $BOLD -pointsize 28 -fill $INK -annotate +110+95 '录好的文件都在列表里' \
    -font $FONT -pointsize 16 -fill $GREY -annotate +112+128 '停止录制后列表自动打开：播放、重命名、打开文件夹、删除' \
    -fill $GREY -pointsize 13 -annotate +130+185 '文件名' -annotate +420+185 '时长' -annotate +560+185 '操作' \
    -strokewidth 2 -draw "$rows" -stroke none -font $FONT -pointsize 15 "${args[@]}" \
    -fill $BLUE -draw "polygon 566,212 566,228 580,220 polygon 566,262 566,278 580,270 polygon 566,312 566,328 580,320" \
    -fill $INK -font $BOLD -pointsize 20 -annotate +560+402 '准备好了，开始录制吧' \
    page5.png

button '下一步' btnnext.png
button '开始使用' btnfinish.png

# The close cross when the pointer is over it (30 x 30 at 960,10).
convert -size 30x30 xc:none -fill '#e3e7ed' -draw "circle 15,15 15,1" \
    -stroke '#1f2329' -strokewidth 2 -draw "line 8,8 22,22 line 22,8 8,22" close_hot.png

# The window's icon.
convert -size 64x64 xc:none -fill $BLUE -draw "roundrectangle 2,2 61,61 14,14" \
    -fill white -draw "circle 32,32 32,14" -fill '#f54a45' -draw "circle 32,32 32,23" icon.png
