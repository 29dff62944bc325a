// What the planner's forms and result writers need of the main window: the route state and
// aircraft of the current plan, its fields, caption and shared flags, the data module's tables
// and queries, and the settings. The main window implements it; tests fake it.
//
// Fields, flags, tables, queries and settings are reached by their design names ("Route",
// "Calculated", "FlightPlan", "HoldTime" ...): each form names only what it uses, and a new
// form needs no change here. A name the window does not have raises std::invalid_argument
// naming it: a misspelt name is a programming error, found by the first test that runs it.
#pragma once

#include <memory>
#include <string>

class HttpClient;
class TACRQuery;
class TACRTable;
class TAircraft;
struct TRouteState;
namespace ui {
class TReportDesignerDialog;
struct FileDialogRequest;
}  // namespace ui

// A point on the screen, in pixels.
struct TScreenPoint {
    int X = 0, Y = 0;
};

class IMainWindow {
public:
    virtual ~IMainWindow() = default;

    // The route as last resolved, and the aircraft chosen (nullptr when none).
    virtual TRouteState& CurrentRouteState() = 0;
    virtual TAircraft* SelectedAircraft() = 0;

    // A flight-plan field's text ("From", "To", "Route", "Alt1", "FL", "Fuel", "WD" ...).
    // "VolumeUnit" reads the fuel-volume label: its caption ("Liter", "US Gallon", "Imp
    // Gallon") while it is shown, the empty text while it is hidden.
    virtual std::string FieldText(const std::string& Name) const = 0;
    virtual void SetFieldText(const std::string& Name, const std::string& Text) = 0;

    // The window's caption, which long commands use to show what they are doing.
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& Text) = 0;

    // The flags the commands share ("Calculated", "PlanChanged", "DepartureWeatherDone" ...).
    virtual bool Flag(const std::string& Name) const = 0;
    virtual void SetFlag(const std::string& Name, bool Value) = 0;

    // The data module's table and query components by their component names.
    virtual TACRTable& Table(const std::string& Name) = 0;
    virtual TACRQuery& Query(const std::string& Name) = 0;

    // The settings dialog's controls by their names: an edit's text, a check box's or option
    // button's state; and the settings that have no control of their own ("JetA1Density",
    // "AvgasDensity", "FaxIndex").
    virtual std::string SettingText(const std::string& Name) const = 0;
    virtual bool SettingChecked(const std::string& Name) const = 0;
    virtual double SettingNumber(const std::string& Name) const = 0;

    // ---- navigation-point finder ----
    // A progress window shown over one slow step; it goes when the object does.
    class IProgressWindow {
    public:
        virtual ~IProgressWindow() = default;
    };
    // Shows the progress window with `Text` as its headline until the returned object goes.
    virtual std::unique_ptr<IProgressWindow> ShowProgress(const std::string& Text) = 0;
    // The design name of the field that has (or last had) the focus ("Route", "From" ...);
    // empty when it is none of the flight-plan fields.
    virtual std::string ActiveControlName() const = 0;
    // Puts `Text` into the Route field at its caret, in place of any selection there.
    virtual void InsertRouteText(const std::string& Text) = 0;

    // ---- result tables and the weather fetch ----
    // The window's HTTP clients by their component names: "NMHTTP1" (METAR), "NMHTTP2"
    // (short TAF), "NMHTTP3" (TAF).
    virtual HttpClient& Http(const std::string& Name) = 0;
    // Decides again which commands are enabled; the caption is set anew with them.
    virtual void UpdateCommandState() = 0;
    // Set while the weather fetch waits for answers: the window then keeps the commands that
    // write result tables disabled, and the fetch refuses to start a second time.
    virtual bool WeatherBusy() const = 0;
    virtual void SetWeatherBusy(bool Busy) = 0;

    // ---- airway finder ----
    // Makes the field the window's active control.
    virtual void FocusField(const std::string& Name) = 0;
    // The top-left corner of the window's frame and of a field, on the screen.
    virtual TScreenPoint WindowScreenPosition() const = 0;
    virtual TScreenPoint FieldScreenPosition(const std::string& Name) const = 0;

    // ---- ATS flight-plan forms ----
    // The window's report component; the forms hand it the tables they print.
    virtual ui::TReportDesignerDialog& ReportDesigner() = 0;
    // Opens and closes every result table a report reads, in the window's fixed order.
    virtual void OpenReportTables() = 0;
    virtual void CloseReportTables() = 0;
    // The ATS template of this run. Setting it sets the settings dialog's ATS template too,
    // whose "AtsFormName" then shows the file's name without folder and extension.
    virtual std::string AtsTemplatePath() const = 0;
    virtual void SetAtsTemplatePath(const std::string& Path) = 0;
    // The printer faxes go to (-1 the default printer).
    virtual int FaxPrinter() const = 0;
    // The open dialog of the template commands, whose settings a caller may change and must
    // set back.
    virtual ui::FileDialogRequest& TemplateDialog() = 0;
};
