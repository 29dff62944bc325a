// The progress window; see Prepare.h.
#include "Prepare.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <vector>

#include "AppWindow.h"

// Null while no progress window exists. It owns nothing: the constructor and destructor of the
// windows keep it current.
TPrepareForm* PrepareForm = nullptr;

namespace {
// The progress windows open now, oldest first; `PrepareForm` is the newest.
std::vector<TPrepareForm*>& OpenWindows() {
    // Being local to the function, the list is built at the first call, so it exists before any
    // window registers.
    static std::vector<TPrepareForm*> windows;
    return windows;
}

QProgressBar* MakeBar(QWidget* parent, int top) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(8, top, 256, 8);
    bar->hide();
    return bar;
}
}  // namespace

TPrepareForm::TPrepareForm(QWidget* Owner) : QDialog(Owner, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName("PrepareForm");
    setFixedSize(272, 64);
    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 0, 272, 64);
    Bevel1->hide();
    Label1 = new QLabel("Preparing the database!", this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 8, 272, 18);
    Label2 = new QLabel("Please wait...", this);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(0, 26, 272, 16);
    ProgressBar1 = MakeBar(this, 44);
    ProgressBar2 = MakeBar(this, 54);
    // Registered last, when the labels and bars that users of PrepareForm reach for exist.
    OpenWindows().push_back(this);
    PrepareForm = this;
}

TPrepareForm::~TPrepareForm() {
    std::vector<TPrepareForm*>& open = OpenWindows();
    // Removed by value, since windows need not go newest first: with A and B open, losing A leaves
    // PrepareForm on B, and losing B falls back to A.
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    PrepareForm = open.empty() ? nullptr : open.back();
}

void TPrepareForm::FormShow() { TakeMainWindowColor(this); }

void TPrepareForm::showEvent(QShowEvent* event) {
    FormShow();
    // Centred on the main window, as the commands expect it over their work.
    if (QWidget* main = ApplicationMainWindow()) {
        // Half the fixed 272 by 64 size is taken off the centre: a main window centred at (500,
        // 400) puts this one at (364, 368).
        const QPoint centre = main->geometry().center();
        move(centre.x() - width() / 2, centre.y() - height() / 2);
    }
    QDialog::showEvent(event);
}
