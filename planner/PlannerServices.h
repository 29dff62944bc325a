// What the flight computation needs of the windows around it, as plain interfaces: the
// settings that steer a calculation, the winds-aloft grid of the winds form, and questions
// and messages to the user. The windows implement these; tests script them. Nothing here
// knows about any widget toolkit, and the computation never reaches past these interfaces.
#pragma once

#include <string>

// Values of the settings dialog (and the main window's XD-rate check box) that the
// computation reads. Before a calculation the main window copies `AutoFL`, `RRonTripOnly`
// and `UseXDrate` into the aircraft; route resolution turns the four texts into the
// calculation inputs; the densities feed `ConvertFuel`.
struct TPlannerSettings {
    double JetA1Density = 0.80;  // kg per litre
    double AvgasDensity = 0.71;  // kg per litre
    bool AutoFL = false;         // the calculation may change flight and approach levels
    bool RRonTripOnly = false;   // route reserve as a percentage of the trip fuel only
    bool UseXDrate = false;      // the main window's box: descents use the aircraft's XDRate
    // The dialog's decimal texts as typed: holding minutes, route reserve percent, approach
    // height above the airport (ft) and default approach minutes.
    std::string HoldTime, RR, AppHeight, AppTime;
    bool DMSrb = false;  // coordinates shown as degrees, minutes and seconds
};

// The winds-aloft grid: row k + 1 holds the wind of the altitude band from k x 1000 ft,
// column 1 the direction and column 2 the speed, each cell a text as the user typed it.
// Row 0 and column 0 are headings. A cell outside the grid reads as an empty text.
class WindsAloftSource {
public:
    virtual ~WindsAloftSource() = default;
    // Number of rows, heading row included.
    virtual int RowCount() const = 0;
    // The text of one cell; empty for a cell outside the grid.
    virtual std::string Cell(int column, int row) const = 0;
};

// The buttons a question offers, and the answer the user gave.
enum class DialogButtons { Ok, YesNo, OkCancel };
enum class DialogAnswer { Ok, Cancel, Yes, No };

// One message box: caption, text, buttons and the answer that the Enter key gives.
struct DialogRequest {
    std::string Caption;
    std::string Text;
    DialogButtons Buttons = DialogButtons::Ok;
    DialogAnswer DefaultAnswer = DialogAnswer::Ok;
};

// Questions and messages to the user. `Ask` shows the box modally and returns the answer;
// a plain message (`DialogButtons::Ok`) returns `DialogAnswer::Ok`.
class UserDialog {
public:
    virtual ~UserDialog() = default;
    virtual DialogAnswer Ask(const DialogRequest& request) = 0;
};

// The main window's caption, which route expansion and resolution use to show progress
// while a command runs. `SetCaption` also repaints the window so the text shows at once.
class WindowCaption {
public:
    virtual ~WindowCaption() = default;
    virtual std::string GetCaption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
};
