// The airway finder's window; see AwyFinder.h.
#include "AwyFinder.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>

#include <exception>

#include "AwyFinderLists.h"
#include "Cp1252Text.h"
#include "EventRules.h"
#include "MainWindow.h"
#include "Services.h"

namespace {

const char kListHint[] =
    "Double Click on the Airway you want. \nClick on Tab or anywere on the mainwindow to close the list."
    "|Double Click on the Airway you want. Click on Tab or anywere on the mainwindow to close the list.";

// How far below the main window's top edge the finder stands.
constexpr int kTopOffset = 65;

// Both lists are made with the same geometry, so they lie on top of each other and one is hidden
// while the other is in use. At 83 pixels wide from x = 1 inside the 85-pixel panel, a one-pixel
// frame stays visible to the left and right.
QListWidget* PickList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setGeometry(1, 1, 83, 332);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    ui::SetHint(list, kListHint);
    return list;
}

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

// Builds both lists over each other on the panel and sends their double clicks through Handle. The
// airways are not loaded here but in FormShow, each time the window is shown.
TAwyFinderForm::TAwyFinderForm(IMainWindow& MainWindow, QWidget* Owner)
    : QWidget(Owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), main_(MainWindow) {
    setObjectName("AwyFinderForm");
    setWindowTitle("AwyFinder");
    resize(115, 333);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, 85, 416);
    Panel1->setFrameShape(QFrame::NoFrame);
    // The frame around the list takes the colour of an active title bar.
    QPalette frame = Panel1->palette();
    frame.setColor(QPalette::Window, frame.color(QPalette::Active, QPalette::Highlight));
    Panel1->setPalette(frame);
    Panel1->setAutoFillBackground(true);

    ListBox1 = PickList(Panel1, "ListBox1");
    ListBox2 = PickList(Panel1, "ListBox2");
    setTabOrder(ListBox1, ListBox2);
    // The key rules for Enter and Tab live in eventFilter, which sees the lists' events before the
    // lists do.
    for (QListWidget* list : {ListBox1, ListBox2}) list->installEventFilter(this);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { Handle([this] { ListBox1DblClick(); }); });
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, [this] { Handle([this] { ListBox2DblClick(); }); });
    ListBox1->setFocus();
    FormCreate();
}

// Replaces the constructor's wider size. FormShow uses this width to place the window, so it has
// to be set before the first showing.
void TAwyFinderForm::FormCreate() { setFixedSize(85, 333); }

// Puts the finder's right edge at the left edge of the Route field: with the field at x = 500 and
// a width of 85, the window stands at x = 415. It then offers the airways for the last word of the
// route.
void TAwyFinderForm::FormShow() {
    move(main_.FieldScreenPosition("Route").X - width(), main_.WindowScreenPosition().Y + kTopOffset);
    const std::string route = FinderRouteText(main_.FieldText("Route"));
    main_.SetFieldText("Route", route);
    const std::string word = LastRouteWord(route);
    // A last word holding '#' is an airway entry, not a point. Returning here leaves pointCode_
    // and both lists as they were, which ListBox2DblClick relies on.
    if (word.find('#') != std::string::npos) return;

    pointCode_ = word;
    ShowAirways(AirwaysThroughPoint(main_.Query("AirwayQuery"), pointCode_), false);
}

// The points are listed before the route changes, while pointCode_ still names the point the
// airway was chosen for. ListBox1 is shown after FormShow because FormShow may itself switch to
// the airway list.
void TAwyFinderForm::ListBox2DblClick() {
    const QList<QListWidgetItem*> selected = ListBox2->selectedItems();
    if (selected.isEmpty()) return;
    airwayName_ = ui::FromQString(selected.front()->text());
    ListAirwayPoints(pointCode_, airwayName_);
    main_.InsertRouteText("#" + airwayName_ + " ");
    FormShow();
    ListBox1->show();
    ListBox1->setFocus();
    ListBox2->hide();
}

void TAwyFinderForm::ListAirwayPoints(const std::string& PointCode, const std::string& AirwayName) {
    const TAirwayChain chain = LongestChainThrough(SelectAirway(main_.Query("AirwayQuery"), AirwayName), PointCode);
    ListBox1->clear();
    for (const std::string& point : chain.Points) ListBox1->addItem(ui::ToQString(point));
    // A negative index leaves no row selected, and then Enter does nothing until the user picks a
    // point.
    if (chain.PointIndex >= 0) ListBox1->setCurrentRow(chain.PointIndex);
}

void TAwyFinderForm::ListBox1DblClick() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty()) return;
    pointCode_ = ui::FromQString(selected.front()->text());
    main_.InsertRouteText(pointCode_ + " ");
    main_.FocusField("Route");
    // The first airway is preselected here, so a further Enter can continue the route without the
    // mouse.
    ShowAirways(AirwaysFromPoint(main_.Query("AirwayQuery"), pointCode_), true);
}

void TAwyFinderForm::ShowAirways(const std::vector<std::string>& Airways, bool SelectFirst) {
    ListBox2->clear();
    for (const std::string& airway : Airways) ListBox2->addItem(ui::ToQString(airway));
    if (SelectFirst && ListBox2->count() > 0) ListBox2->setCurrentRow(0);
    ListBox1->hide();
    ListBox2->show();
    ListBox2->setFocus();
}

// Focus is read once and one branch runs, so a pick that moves focus to the other list does not
// trigger a second pick from the same key.
void TAwyFinderForm::FormKeyUp(int Key) {
    if (!IsEnter(Key)) return;
    const QWidget* active = focusWidget();
    if (active == ListBox1)
        ListBox1DblClick();
    else if (active == ListBox2)
        ListBox2DblClick();
}

void TAwyFinderForm::ListBox2KeyUp(int Key) {
    if (Key != Qt::Key_Tab) return;
    main_.FocusField("To");
    close();
}

void TAwyFinderForm::FormDeactivate() { close(); }

void TAwyFinderForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Handle([this] { FormShow(); });
}

void TAwyFinderForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event comes on gaining activation as well as on losing it, so the window's state has to
    // be checked before closing.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) FormDeactivate();
}

bool TAwyFinderForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ListBox1 && watched != ListBox2) return QWidget::eventFilter(watched, event);
    const auto* key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
                          ? static_cast<QKeyEvent*>(event)
                          : nullptr;
    // Tab belongs to the finder: it closes the window instead of moving between the lists.
    if (key && event->type() == QEvent::KeyPress && key->key() == Qt::Key_Tab) return true;
    // Acting on release, and skipping auto-repeat, makes a held Enter pick one entry instead of
    // running through the lists.
    if (key && event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
        // The window sees the key first, then the list.
        Handle([this, code = key->key()] {
            FormKeyUp(code);
            ListBox2KeyUp(code);
        });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Exceptions must not pass through Qt's event dispatch, so standard ones end here as a message and
// the window stays usable.
void TAwyFinderForm::Handle(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ui::ShowMessage(e.what());
    }
}
