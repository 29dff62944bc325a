// The message window; see MsgWnd.h.
#include "MsgWnd.h"

#include <QEvent>

#include <cctype>
#include <cstring>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "AppWindow.h"
#include "Cp1252Text.h"
#include "Services.h"

namespace {
// The window's frame around the client area as the design measured it: the message's
// width + 10 and its height + 100 were outer sizes.
constexpr int kFrameWidth = 10;
constexpr int kFrameHeight = 37;
constexpr int kDesignWidth = 502;
constexpr int kDesignHeight = 63;

bool IsWebAddress(const std::string& link) {
    auto starts = [&](const char* prefix) {
        const std::size_t n = std::strlen(prefix);
        if (link.size() <= n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(link[i])) != prefix[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}
}  // namespace

// The positions set here are the design's; FormShow lays the window out again for the actual
// message. The child widgets belong to the window or its bottom bar and are deleted with them.
// Button2 stays null without the OK button, so each use has to test it.
TMessageWindow::TMessageWindow(QWidget* Owner, bool WithOkButton) : QDialog(Owner) {
    setObjectName("MessageWindow");
    setWindowTitle("Message");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(kDesignWidth, kDesignHeight);

    Panel3 = new QWidget(this);
    Panel3->setGeometry(0, 0, kDesignWidth, 9);
    Label1 = new QLabel(this);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(0, 9, kDesignWidth, 16);
    Label3 = new QLabel(this);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->hide();

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, kDesignHeight - 34, kDesignWidth, 34);
    Label2 = new QLabel(Panel1);
    QFont underlined = Label2->font();
    underlined.setUnderline(true);
    Label2->setFont(underlined);
    QPalette linkPalette = Label2->palette();
    linkPalette.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
    Label2->setPalette(linkPalette);
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->setGeometry(8, 9, 300, 16);
    // The link is a plain label without a click signal, so its mouse events are caught in
    // eventFilter.
    Label2->installEventFilter(this);
    Button1 = new QPushButton("Close", Panel1);
    Button1->setGeometry(kDesignWidth - 75 - 10, 4, 75, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Button2 = nullptr;
    if (WithOkButton) {
        Button2 = new QPushButton("OK", Panel1);
        Button2->setGeometry(kDesignWidth - 2 * 75 - 16, 4, 75, 25);
        connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    }
}

// Measures Label1, sizes the window around it, then shows the text through Label3 and hides
// Label1. The message must be set before the window is shown, as a later change of Label1 does not
// reach the copy.
void TMessageWindow::FormShow() {
    TakeMainWindowColor(this);
    // The message keeps the window's width and grows downwards with its wrapped text.
    const int labelWidth = Label1->width();
    // The lower bound keeps room for one line when the message is empty.
    const int labelHeight = std::max(Label1->heightForWidth(labelWidth), Label1->fontMetrics().height());
    Label1->resize(labelWidth, labelHeight);
    const int width = labelWidth + kFrameWidth - kFrameWidth;
    // The height is the label's plus 63: a 16-pixel line gives 79, with the bottom bar starting at
    // 45.
    const int height = labelHeight + 100 - kFrameHeight;
    resize(width, height);
    Panel3->setGeometry(0, 0, width, 9);
    Panel1->setGeometry(0, height - 34, width, 34);
    Button1->move(width - Button1->width() - 10, Button1->y());
    // Follows Button1's new place, so that one has to move first. At width 502 they stand at 417
    // and 336, as in the constructor.
    if (Button2) Button2->move(Button1->x() - Button2->width() - 6, Button2->y());
    Label3->setText(Label1->text());
    Label3->setGeometry(Label1->x() + 4, Label1->y(), labelWidth - 4, labelHeight);
    Label3->show();
    Label1->hide();
}

// Runs the layout at each showing, so a window used again fits its new message.
void TMessageWindow::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TMessageWindow::Button1Click() { reject(); }

// Closing by any way puts the message back for the next showing; the result is Cancel.
void TMessageWindow::done(int) {
    // Undoes the swap made by FormShow, and the result passed in is ignored.
    Label3->hide();
    Label1->show();
    QDialog::done(QDialog::Rejected);
}

// The link comes from the update server: only a web address goes to the desktop.
void TMessageWindow::Label2Click() {
    const std::string link = ui::FromQString(Label2->text());
    // Any other text is ignored silently. The window is not closed here, neither for the link nor
    // for the OK button.
    if (IsWebAddress(link)) ui::Shell().Open(link);
}

bool TMessageWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) Label2Click();
        // Releases of the other buttons are swallowed too; only the left one opens the link.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
