/*
 * Binds the guide's window to its skin. InitWindow looks up the tab layout and the button, which
 * MissingControl then checks. Notify turns each "btnnext" click into the next page through
 * SelectPage, and the click on the last page closes the window.
 */
#include "MainWnd.h"

#include <QIcon>

#include "ui/CPaintManagerUI.h"

void MainWnd::InitWindow() {
    setWindowIcon(QIcon(GetSkinFolder() + "/image/icon.png"));
    m_lpTab = FindControl<ui::CTabLayoutUI>("tabpage");
    m_lpBtn = FindControl("btnnext");
}

QString MainWnd::MissingControl() const {
    if (m_lpTab.IsNull() || m_lpTab.GetCount() != kPages) return QStringLiteral("m_lpTab");
    if (m_lpBtn.IsNull()) return QStringLiteral("m_lpBtn");
    return {};
}

void MainWnd::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click") return;
    const QString name = msg.pSender.GetName();
    if (name.compare(QLatin1String("btnclose"), Qt::CaseInsensitive) == 0) {
        Close(ui::IDOK);
    } else if (name.compare(QLatin1String("btnnext"), Qt::CaseInsensitive) == 0) {
        const int page = CurrentPage();
        // PAGE5 closes instead of selecting, so the modulo never wraps back to PAGE1; from PAGE2
        // (1) the next page is 2.
        if (page == PAGE5)
            Close(ui::IDOK);
        else
            SelectPage((page + 1) % kPages);
    }
}

void MainWnd::SelectPage(int page) {
    Q_ASSERT_X(page >= PAGE1 && page <= PAGE5, "MainWnd::SelectPage",
               "nPage >= PAGE1 && nPage <= PAGE5");
    // Out-of-range pages are ignored in builds where the assertion is compiled out too.
    if (page < PAGE1 || page > PAGE5) return;
    m_lpTab.SelectItem(page);
    m_lpBtn.SetAttribute("pos", QString::fromLatin1(kButtonPos[page]));
    if (page == PAGE5) m_lpBtn.SetAttribute("normalimage", QString::fromLatin1(kFinishImage));
}

void MainWnd::OnCloseRequest() { Close(ui::IDOK); }

// The guide is its window: when it goes, the program ends (exit status 0).
void MainWnd::OnFinalMessage() { ui::CPaintManagerUI::PostQuitMessage(0); }
